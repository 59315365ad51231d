// SPDX-License-Identifier: MIT
#include "dialogs/stored_text.h"

#include "fetch/text_encoding.h"

QString ShownText(std::string_view bytes) {
    if (IsValidUtf8(bytes)) {
        return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (const char byte : bytes) {
        // Plain char may be signed, in which case byte 0xE9 would widen to -23 instead of 233.
        const auto value = static_cast<unsigned char>(byte);
        text += QChar(FromWindows1252(value));
    }
    return text;
}

std::string StoredTextAfterEdit(const QString& edited, const std::string& original) {
    // Compared as decoded text: an untouched Windows-1252 é returns as its byte E9, where
    // toStdString would store C3 A9.
    if (edited == ShownText(original)) {
        return original;
    }
    return edited.toStdString();
}
