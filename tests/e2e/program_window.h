// SPDX-License-Identifier: MIT
// What the desktop tests tell of the program under test: its main window's
// title, where the window's layout puts a control, the checksum the program
// takes of a page, and the pixels of a colour on the screen.
#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <functional>
#include <string>
#include <vector>

// "Tolvane <version>", the main window's title before any settings folder.
QString MainTitle();

// The checksum of the page at url as a pass takes it; a fetch that fails
// fails the test.
int ChecksumOfPage(const std::string& url);

// Where a control of the main window stands, from its edges in dialog units
// (the window's own layout rule).
QRect LayoutRect(int x, int y, int width, int height);

// Where the main window's layout puts things, measured with the program's
// own font and list (the same code draws both): the window size, and per
// row the centre of its name cell and its state cell, in window pixels.
struct WindowLayout {
    QSize size;
    std::vector<QPoint> rowCentre;
    std::vector<QRect> stateCell;
};
// The layout of the window at its own size, with rows rows in its list.
WindowLayout MeasureLayout(int rows);

// How many pixels of image within area are of the colour a test looks for.
int CountPixels(const QImage& image, const QRect& area,
                const std::function<bool(const QColor&)>& ofColour);

// Red as only the changed pictures have it.
int RedPixels(const QImage& image, const QRect& area);
