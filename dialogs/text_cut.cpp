// SPDX-License-Identifier: MIT
#include "dialogs/text_cut.h"

#include <algorithm>
#include <cstring>

// Cuts a text's UTF-8 form at a character boundary; CopyUtf8Prefix asks for one byte less than its
// buffer holds, leaving room for the terminator.
QByteArray Utf8Prefix(const QString& text, int maxBytes) {
    QByteArray bytes = text.toUtf8();
    if (bytes.size() <= maxBytes) {
        return bytes;
    }
    // With bytes 61 C3 A9 and a limit of 2, n steps back from A9 to 1.
    qsizetype n = std::max(maxBytes, 0);
    // Back over continuation bytes to the first byte of the cut character.
    while (n > 0 && (static_cast<unsigned char>(bytes[n]) & 0xC0) == 0x80) {
        --n;
    }
    bytes.truncate(n);
    return bytes;
}

void CopyUtf8Prefix(const QString& text, char* buffer, int size) {
    if (size <= 0) {
        return;
    }
    const QByteArray bytes = Utf8Prefix(text, size - 1);
    std::memcpy(buffer, bytes.constData(), static_cast<size_t>(bytes.size()));
    buffer[bytes.size()] = '\0';
}
