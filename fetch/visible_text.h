// SPDX-License-Identifier: MIT
// The visible-text filter: reduces a page, line by line, to the text a
// browser would show. The text of script, style, noscript and template
// elements and of comments is dropped, tags are dropped, and every run of
// white space becomes one blank.
//
// It follows the tokenizer of an HTML browser where that decides what is
// text: a '<' that cannot begin a tag is text; attribute values in quotes may
// hold '>'; a script, style or noscript element ends only at its own end tag
// (names in any case, "</SCRIPT >" included), whatever quotes stand in the
// script; comments end at "-->", "--!>", or at once as "<!-->" and
// "<!--->"; "<!...>", "<?...>" and "</ ...>" are dropped up to the next '>'.
// An element or comment that is never closed runs to the end of the page.
//
// A streaming state machine: no tree, no allocation. All it knows of the
// lines before is in VisibleTextState, so a tag, a comment or a script may
// span any number of lines.
#pragma once

#include <cstddef>
#include <cstdint>

struct VisibleTextState {
    std::uint8_t mode = 0;     // where the tokenizer stands (visible_text.cpp)
    std::uint8_t element = 0;  // the element whose tag or raw text is being read
    std::uint8_t matched = 0;  // characters of an end tag or keyword matched so far
    std::uint8_t dashes = 0;   // '-' seen just before, in a comment or an escaped script
    char quote = 0;            // the quote that closes the attribute value being read
    bool endTag = false;       // the tag being read is an end tag
    bool bang = false;         // a comment has just seen "--!"
    bool blank = true;         // the last character kept is a blank, or none is kept yet
    std::uint8_t nameLength = 0;
    std::uint16_t templateDepth = 0;  // template elements open around the text
    std::uint64_t name = 0;           // the tag's name so far, in small letters, packed
};

// Filters text[0, length) in place, moving the kept bytes to the front, and
// returns their end. Never writes past text + length. A '<' that ends one
// line and turns out not to begin a tag on the next is dropped: the next
// line has no room for it.
char* FilterVisibleText(char* text, std::size_t length, VisibleTextState& state);

// The same tokenizer one byte at a time, for the tests to hold the fast one
// to.
char* FilterVisibleTextPlain(char* text, std::size_t length, VisibleTextState& state);
