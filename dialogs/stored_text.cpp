// SPDX-License-Identifier: MIT
#include "dialogs/stored_text.h"

#include <array>

namespace {

// Windows-1252 bytes 0x80 to 0x9F; the others agree with Latin-1.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

// Consumes one whole sequence per turn, so i stands on a lead byte at the top of the loop. An
// empty view is valid.
bool IsValidUtf8(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        size_t length = 0;
        unsigned char low = 0x80;  // the allowed range of the second byte
        unsigned char high = 0xBF;
        // C0 and C1 could only begin overlong forms of ASCII, so they end in the last branch with
        // stray continuation bytes and F5 to FF.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
            high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing beyond U+10FFFF
        } else {
            return false;
        }
        // Must come before the reads below: for a text ending in E2 82, length 3 runs past the end
        // and the text is rejected.
        if (i + length > bytes.size()) {
            return false;
        }
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        if (second < low || second > high) {
            return false;
        }
        for (size_t k = 2; k < length; ++k) {
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

QString ShownText(std::string_view bytes) {
    // One malformed sequence switches the whole text to Windows-1252, so the two decodings never
    // mix.
    if (IsValidUtf8(bytes)) {
        return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        // Byte 0x93 takes entry 19, U+201C; 0xE9 lies outside the table and becomes U+00E9
        // directly.
        text += (value >= 0x80 && value <= 0x9F) ? QChar(kWindows1252High[value - 0x80])
                                                 : QChar(static_cast<char16_t>(value));
    }
    return text;
}

std::string StoredTextAfterEdit(const QString& edited, const std::string& original) {
    // Compared as shown, because toStdString would turn an untouched Windows-1252 E9 into the two
    // bytes C3 A9.
    if (edited == ShownText(original)) {
        return original;
    }
    return edited.toStdString();
}
