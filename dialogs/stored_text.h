// SPDX-License-Identifier: MIT
// Texts as the settings file stores them are bytes: UTF-8 from this program
// and from most editors, the ANSI code page (Windows-1252) from programs on
// Windows. A stored text is kept as its bytes and only shown decoded, so one
// the user leaves alone goes back to the file exactly as it came.
#pragma once

#include <QString>
#include <string>
#include <string_view>

// The text to show for stored bytes: UTF-8 when they are valid UTF-8, else
// Windows-1252 (the five bytes it leaves undefined stand for the control
// characters of the same number).
QString ShownText(std::string_view bytes);

// What to store after the user was shown ShownText(original) and left edited
// in the box: the original bytes when the text is the one shown, else the
// edited text in UTF-8.
std::string StoredTextAfterEdit(const QString& edited, const std::string& original);
