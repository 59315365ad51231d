// SPDX-License-Identifier: MIT
#include "tests/e2e/program_window.h"

#include <gtest/gtest.h>

#include <QPoint>
#include <QWidget>
#include <vector>

#include "app/window/watch_list.h"
#include "dialogs/dialog_units.h"
#include "engine/watch_table.h"
#include "fetch/checksum.h"
#include "fetch/fetch_page.h"
#include "platform/version.h"

// Gives the desktop tests values to compare with the running program, using its own version,
// fetch, font and list code. Positions start as dialog units and become window pixels through the
// dialog font, so they follow that font. Colour counts work on an image the caller has already
// taken.
QString MainTitle() {
    char version[32];
    return QString("Tolvane ") + GetVersionString(version, sizeof version);
}

int ChecksumOfPage(const std::string& url) {
    std::vector<char> buffer(kPageBufferSize);
    int length = 0;
    // An ASSERT cannot be used in a function that returns a value, so after a failed fetch the
    // test goes on with a checksum that means nothing.
    EXPECT_EQ(FetchPage(url.c_str(), buffer.data(), kPageBufferSize, &length), kFetchOk);
    return PageChecksum(buffer.data(), length);
}

QRect LayoutRect(int x, int y, int width, int height) {
    const CDialogUnits units(DialogFont());
    // QRect's corner points are inclusive, hence the - 1: x 17 with width 64 ends one pixel before
    // X(81), where a neighbour may begin.
    return QRect(QPoint(units.X(x), units.Y(y)),
                 QPoint(units.X(x + width) - 1, units.Y(y + height) - 1));
}

int CountPixels(const QImage& image, const QRect& area,
                const std::function<bool(const QColor&)>& ofColour) {
    int count = 0;
    // An area wholly outside the image leaves an empty rectangle, so the loops do not run and the
    // count is 0.
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (ofColour(image.pixelColor(x, y))) {
                ++count;
            }
        }
    }
    return count;
}

int RedPixels(const QImage& image, const QRect& area) {
    return CountPixels(image, area, [](const QColor& c) {
        return c.red() >= 180 && c.green() <= 80 && c.blue() <= 80;
    });
}

WindowLayout MeasureLayout(int rows) {
    const CDialogUnits units(DialogFont());
    QWidget window;
    window.setFont(DialogFont());
    window.setFixedSize(units.Size(367, 253));
    // Declared after its parent so that it is destroyed first; otherwise the window would delete a
    // list that lives on the stack.
    CWatchList list(&window);
    // The list's place in the window layout: (0, 17), 363 x 224 units.
    list.setGeometry(
        QRect(QPoint(units.X(0), units.Y(17)), QPoint(units.X(363) - 1, units.Y(241) - 1)));
    for (int row = 0; row < rows; ++row) {
        list.InsertRow(row);
    }
    window.show();
    WindowLayout layout{window.size(), {}, {}};
    for (int row = 0; row < rows; ++row) {
        const QRect name = list.visualItemRect(list.item(row, kNameColumn));
        const QRect state = list.visualItemRect(list.item(row, kStateColumn));
        // Item rectangles are relative to the viewport, so they are mapped to the window.
        layout.rowCentre.push_back(list.viewport()->mapTo(&window, name.center()));
        layout.stateCell.push_back(
            QRect(list.viewport()->mapTo(&window, state.topLeft()), state.size()));
    }
    return layout;
}
