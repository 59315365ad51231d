// SPDX-License-Identifier: MIT
// Dialog layouts are given in dialog units, as the dialog templates were
// drawn: a horizontal unit is a quarter of the dialog font's average
// character width, a vertical unit an eighth of its character height. This
// turns them into pixels for fixed Qt geometry.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

// The dialog font: the system's sans-serif font at 8 points.
QFont DialogFont();

class CDialogUnits {
public:
    // Measures font: the average width of the 52 letters A-Z a-z, rounded,
    // and the font's line height.
    explicit CDialogUnits(const QFont& font = DialogFont());
    // Base units measured by someone else (for tests).
    CDialogUnits(int avgCharWidth, int charHeight);

    int AvgCharWidth() const { return m_avgCharWidth; }
    int CharHeight() const { return m_charHeight; }

    // x px = du * avgCharWidth / 4, y px = du * charHeight / 8, rounded to
    // the nearest pixel.
    int X(int du) const;
    int Y(int du) const;
    QSize Size(int widthDu, int heightDu) const { return {X(widthDu), Y(heightDu)}; }
    QRect Rect(int xDu, int yDu, int widthDu, int heightDu) const {
        return {X(xDu), Y(yDu), X(widthDu), Y(heightDu)};
    }

private:
    int m_avgCharWidth;
    int m_charHeight;
};
