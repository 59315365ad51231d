// SPDX-License-Identifier: MIT
// The CSS selectors a page rule may use, turned into the XPath expression
// that selects the same elements of an HTML page: type selectors and `*`,
// `#id`, `.class`, `[attr]`, `[attr=value]` and `[attr~=value]` (values
// bare or in quotes), the descendant (blank) and child (`>`) combinators,
// and comma lists. Names are matched in small letters, as the HTML parser
// keeps them; attribute values as written.
#pragma once

#include <string>
#include <string_view>

// On success xpath holds the expression; otherwise error says, in a few
// words, what in the selector is not understood.
bool CssToXPath(std::string_view css, std::string& xpath, std::string& error);
