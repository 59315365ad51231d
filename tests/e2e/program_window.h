// SPDX-License-Identifier: MIT
// What the desktop tests tell of the program under test: its main window's
// title, where the window's layout puts a control, the checksum the program
// takes of a page, and the pixels of a colour on the screen.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <functional>
#include <string>

// "Tolvane <version>", the main window's title before any settings folder.
QString MainTitle();

// The checksum of the page at url as a pass takes it; a fetch that fails
// fails the test.
int ChecksumOfPage(const std::string& url);

// Where a control of the main window stands, from its edges in dialog units
// (the window's own layout rule).
QRect LayoutRect(int x, int y, int width, int height);

// How many pixels of image within area are of the colour a test looks for.
int CountPixels(const QImage& image, const QRect& area,
                const std::function<bool(const QColor&)>& ofColour);

// Red as only the changed pictures have it.
int RedPixels(const QImage& image, const QRect& area);
