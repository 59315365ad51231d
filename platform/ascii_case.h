// SPDX-License-Identifier: MIT
// Case folding of the ASCII letters only. Every other byte, 128 to 255
// included, stands for itself whatever the locale, so header names, settings
// keys, schemes and a page's bytes compare the same on every machine.
#pragma once

#include <algorithm>
#include <string_view>

// The ASCII letters a to z become A to Z; every other byte is kept.
constexpr unsigned char FoldAscii(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - ('a' - 'A')) : c;
}

// The ASCII letters A to Z become a to z; every other byte is kept.
constexpr unsigned char LowerAscii(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// True for the ASCII letters, in either case.
constexpr bool IsAsciiLetter(unsigned char c) {
    return FoldAscii(c) >= 'A' && FoldAscii(c) <= 'Z';
}

// True when a and b agree with the ASCII letters folded.
constexpr bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return FoldAscii(static_cast<unsigned char>(x)) ==
                      FoldAscii(static_cast<unsigned char>(y));
           });
}

// True when text begins with prefix, the ASCII letters folded.
constexpr bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}
