// SPDX-License-Identifier: MIT
// Text as a UTF-16 file or page holds it: the byte-order mark, then each
// code unit in that order (lone surrogates and all, as written).
#pragma once

#include <string>

inline std::string Utf16Bytes(const std::u16string& text, bool littleEndian = true) {
    std::string bytes = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
    for (const char16_t unit : text) {
        const char low = static_cast<char>(unit & 0xFF);
        const char high = static_cast<char>(unit >> 8);
        bytes += littleEndian ? low : high;
        bytes += littleEndian ? high : low;
    }
    return bytes;
}
