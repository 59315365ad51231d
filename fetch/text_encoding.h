// SPDX-License-Identifier: MIT
// How bytes become text, for the page text and for the texts the settings
// file stores: the Windows-1252 table, the UTF-8 check, the names of the
// charsets a page can declare, and the byte-order marks that name one.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/core_api.h"

// The Unicode character of a byte read as Windows-1252. The five bytes
// Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the
// control characters of the same number, as Latin-1 reads them.
TOLVANE_CORE_API char16_t FromWindows1252(unsigned char byte);

// The length of the well-formed UTF-8 sequence at the start of bytes (1 for
// ASCII), or 0 when there is none: a stray continuation byte, an overlong
// form, a surrogate, a code point beyond U+10FFFF, or a cut-off sequence.
std::size_t Utf8SequenceLength(std::string_view bytes);

// True when bytes are well-formed UTF-8.
TOLVANE_CORE_API bool IsValidUtf8(std::string_view bytes);

// Writes the UTF-8 form of code (at most U+10FFFF, not a surrogate) to out,
// which has room for 4 bytes, and gives its length.
std::size_t EncodeUtf8(char32_t code, char* out);

// The charsets the page text reads itself or picks a decoder for.
enum class Charset { kUnknown, kUtf8, kUtf16Le, kUtf16Be, kWindows1252 };

// The charset a label names, as browsers take the labels (blanks around it
// and case do not count): "utf-8" and "utf8" are UTF-8; "utf-16" and
// "utf-16le" UTF-16LE; "utf-16be" UTF-16BE; "windows-1252", "latin1",
// "iso-8859-1", "us-ascii" and their other names Windows-1252. Any other
// label is kUnknown (a decoder may still know it by name).
Charset CharsetOfLabel(std::string_view label);

// The byte-order mark at the start of a body: its charset and length
// (kUnknown and 0 when there is none). A mark names the charset whatever
// the response's header or the page's own declaration say.
struct ByteOrderMark {
    Charset charset = Charset::kUnknown;
    std::size_t length = 0;
};
ByteOrderMark SniffByteOrderMark(std::string_view head);
// The most bytes a byte-order mark has.
constexpr std::size_t kLongestByteOrderMark = 3;
