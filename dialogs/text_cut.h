// SPDX-License-Identifier: MIT
// Texts leave the widgets as UTF-8 in fixed-size buffers. A cut never
// splits a character, so what is stored reads back as valid text.
#pragma once

#include <QByteArray>
#include <QString>

// The longest start of text whose UTF-8 form has at most maxBytes bytes and
// ends between two characters.
QByteArray Utf8Prefix(const QString& text, int maxBytes);

// The same into buffer (size bytes, terminated); nothing for size <= 0.
void CopyUtf8Prefix(const QString& text, char* buffer, int size);
