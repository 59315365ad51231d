// SPDX-License-Identifier: MIT
#include "fetch/text_encoding.h"

#include <array>

#include "platform/ascii_case.h"

namespace {

// Windows-1252 bytes 0x80 to 0x9F; the others agree with Latin-1.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// These five are the ASCII blanks that HTML knows; testing them by hand keeps the result
// independent of the locale, unlike isspace, and leaves out the vertical tab.
bool IsLabelBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

}  // namespace

// The range test keeps the table index within 0 to 31. Byte 0x93 gives index 19 and so U+201C,
// while 0xE9 skips the table and stays U+00E9.
char16_t FromWindows1252(unsigned char byte) {
    return byte >= 0x80 && byte <= 0x9F ? kWindows1252High[byte - 0x80] : char16_t{byte};
}

// The lead byte settles both the length and the range the second byte must lie in. Overlong forms,
// surrogates and too large code points all show in those two bytes, so the later ones need only be
// continuation bytes.
std::size_t Utf8SequenceLength(std::string_view bytes) {
    if (bytes.empty()) {
        return 0;
    }
    const auto lead = static_cast<unsigned char>(bytes[0]);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;  // the allowed range of the second byte
    unsigned char high = 0xBF;
    // 0xC0 and 0xC1 could only start overlong forms of ASCII, so two-byte leads begin at 0xC2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // After 0xF0 a second byte below 0x90 would encode something under U+10000, which fits in
        // three bytes; F0 90 80 80 is U+10000 itself.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing beyond U+10FFFF
    } else {
        return 0;
    }
    // This must come before bytes[1] and the loop are read, as indexing a string_view checks no
    // bounds.
    if (bytes.size() < length) {
        return 0;
    }
    const auto second = static_cast<unsigned char>(bytes[1]);
    if (second < low || second > high) {
        return 0;
    }
    for (std::size_t k = 2; k < length; ++k) {
        if ((static_cast<unsigned char>(bytes[k]) & 0xC0) != 0x80) {
            return 0;
        }
    }
    return length;
}

// Empty input is valid. The test for 0 also keeps the loop going forward: removing a prefix of no
// bytes would repeat it forever.
bool IsValidUtf8(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t length = Utf8SequenceLength(bytes);
        if (length == 0) {
            return false;
        }
        bytes.remove_prefix(length);
    }
    return true;
}

// The number of bytes follows from the size of code, and each byte after the first carries six
// bits. U+20AC takes three: 0xE2, 0x82, 0xAC. Neither the range of code nor the room in out is
// checked here, and no NUL is added.
std::size_t EncodeUtf8(char32_t code, char* out) {
    if (code < 0x80) {
        out[0] = static_cast<char>(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = static_cast<char>(0xC0 | (code >> 6));
        out[1] = static_cast<char>(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (code >> 12));
        out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (code & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (code >> 18));
    out[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (code & 0x3F));
    return 4;
}

// Trimming only narrows the view, so the caller's text stays as it is. A label of nothing but
// blanks ends up empty, matches no entry and gives kUnknown.
Charset CharsetOfLabel(std::string_view label) {
    while (!label.empty() && IsLabelBlank(label.front())) {
        label.remove_prefix(1);
    }
    while (!label.empty() && IsLabelBlank(label.back())) {
        label.remove_suffix(1);
    }
    // Labels must match whole, apart from case. The names of ASCII and Latin-1 lead to
    // Windows-1252, and a UTF-16 name without a byte order means little-endian, as browsers have
    // it. No label stands here twice, so the order of the entries does not affect the result.
    static constexpr std::pair<std::string_view, Charset> kLabels[] = {
        {"unicode-1-1-utf-8", Charset::kUtf8},
        {"unicode11utf8", Charset::kUtf8},
        {"unicode20utf8", Charset::kUtf8},
        {"utf-8", Charset::kUtf8},
        {"utf8", Charset::kUtf8},
        {"x-unicode20utf8", Charset::kUtf8},
        {"csunicode", Charset::kUtf16Le},
        {"iso-10646-ucs-2", Charset::kUtf16Le},
        {"ucs-2", Charset::kUtf16Le},
        {"unicode", Charset::kUtf16Le},
        {"unicodefeff", Charset::kUtf16Le},
        {"utf-16", Charset::kUtf16Le},
        {"utf-16le", Charset::kUtf16Le},
        {"unicodefffe", Charset::kUtf16Be},
        {"utf-16be", Charset::kUtf16Be},
        {"ansi_x3.4-1968", Charset::kWindows1252},
        {"ascii", Charset::kWindows1252},
        {"cp1252", Charset::kWindows1252},
        {"cp819", Charset::kWindows1252},
        {"csisolatin1", Charset::kWindows1252},
        {"ibm819", Charset::kWindows1252},
        {"iso-8859-1", Charset::kWindows1252},
        {"iso-ir-100", Charset::kWindows1252},
        {"iso8859-1", Charset::kWindows1252},
        {"iso88591", Charset::kWindows1252},
        {"iso_8859-1", Charset::kWindows1252},
        {"iso_8859-1:1987", Charset::kWindows1252},
        {"l1", Charset::kWindows1252},
        {"latin1", Charset::kWindows1252},
        {"us-ascii", Charset::kWindows1252},
        {"windows-1252", Charset::kWindows1252},
        {"x-cp1252", Charset::kWindows1252},
    };
    for (const auto& [known, charset] : kLabels) {
        if (EqualsNoCase(known, label)) {
            return charset;
        }
    }
    return Charset::kUnknown;
}

// The three marks start with different bytes, so the order of the tests does not matter. A head
// cut short inside a mark, such as EF BB alone, counts as having none, so a caller reading in
// pieces needs kLongestByteOrderMark bytes, or the whole body, before asking.
ByteOrderMark SniffByteOrderMark(std::string_view head) {
    if (head.size() >= 3 && head.substr(0, 3) == "\xEF\xBB\xBF") {
        return {Charset::kUtf8, 3};
    }
    if (head.size() >= 2 && head.substr(0, 2) == "\xFF\xFE") {
        return {Charset::kUtf16Le, 2};
    }
    if (head.size() >= 2 && head.substr(0, 2) == "\xFE\xFF") {
        return {Charset::kUtf16Be, 2};
    }
    return {};
}
