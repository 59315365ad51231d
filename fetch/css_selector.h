// SPDX-License-Identifier: MIT
// The CSS selectors a page rule may use, turned into the XPath 1.0
// expression that selects the same elements of an HTML page:
// - type selectors and `*`, `#id`, `.class`, with CSS escapes in names;
// - `[attr]`, `[attr=v]`, `~=`, `|=`, `^=`, `$=` and `*=`, the value bare
//   or in quotes;
// - the descendant (blank), `>`, `+` and `~` combinators, and comma lists;
// - the structural pseudo-classes (`:first-child`, `:last-child`,
//   `:only-child`, `:nth-child()`, `:nth-last-child()`, `:nth-of-type()`,
//   `:nth-last-of-type()`, `:first-of-type`, `:last-of-type`,
//   `:only-of-type`, `:empty`, `:root`, `:scope`), `:lang()`;
// - `:not()`, `:is()`, `:where()` and `:has()` (relative selectors, such
//   as `:has(> p)`), and `:contains("text")`.
// Names are matched in small letters, as the HTML parser keeps them;
// attribute values and text as written. The states of a page that someone
// looks at (`:hover`, `:checked`, ...) and pseudo-elements are refused: a
// page nobody looks at has none.
#pragma once

#include <string>
#include <string_view>

// On success xpath holds the expression; otherwise error says which part of
// the selector is not understood, what kind of part it is, and where there
// is one, the form that works.
bool CssToXPath(std::string_view css, std::string& xpath, std::string& error);

// How deep the selector's own brackets and functions may nest.
constexpr int kMaxCssNesting = 32;
