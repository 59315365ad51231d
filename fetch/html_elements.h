// SPDX-License-Identifier: MIT
// What an HTML element is to the page text: how it lays the text out, and
// whether it is shown at all. Both the tree walk and the streamed text ask
// here, so they read a page alike.
#pragma once

#include <string_view>

enum class ElementKind {
    kInline,   // its text runs on in the line
    kBlock,    // a line of its own (p, div, li, headings, table rows, ...)
    kCell,     // td, th: a tab from the cell before it on the line
    kPre,      // its blanks and line breaks are kept
    kBreak,    // br, hr: ends the line
    kDropped,  // script, style and the like: never shown
    kTitle,    // the page's title, which the text gives as its first line
};

ElementKind KindOfElement(std::string_view name);

constexpr bool IsAsciiBlank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Whether an inline style hides the element: display:none or
// visibility:hidden, in any case and with any blanks.
bool StyleHides(std::string_view style);

// Whether an element with these attributes (name, value, name, value, ...,
// ended by a null name, as the parser gives them; null for none) is hidden:
// the hidden attribute, or a style that hides it.
bool AttributesHide(const unsigned char* const* attributes);
