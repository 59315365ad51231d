// SPDX-License-Identifier: MIT
// The watch list as the window grows: the column widths, and the rows'
// pictures and colours when the palette changes.
#include <QEvent>
#include <QHeaderView>
#include <algorithm>

#include "app/window/watch_list.h"
#include "engine/watch_table.h"

namespace {

// The columns' own widths, which they keep at the layout's width.
constexpr int kNameWidth = 100;
constexpr int kLeastAddressWidth = 60;

}  // namespace

void CWatchList::SetLayoutWidth(int width) {
    m_layoutWidth = width;
    FitColumns();
}

int CWatchList::CellTextWidth(const QString& text) const {
    // The text and the item's margins, as the cells draw it.
    const int margin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
    return fontMetrics().horizontalAdvance(text) + margin;
}

bool CWatchList::NameCut(int row) const {
    const QTableWidgetItem* cell = item(row, kNameColumn);
    return cell != nullptr && CellTextWidth(cell->text()) > columnWidth(kNameColumn);
}

void CWatchList::FitColumns() {
    if (m_layoutWidth <= 0) {
        return;
    }
    int longest = 0;
    for (int row = 0; row < rowCount(); ++row) {
        if (const QTableWidgetItem* cell = item(row, kNameColumn)) {
            longest = std::max(longest, CellTextWidth(cell->text()));
        }
    }
    const int name = std::max(std::min(kNameWidth, width() / 2), std::min(longest, width() / 2));
    // The URL column takes all the rows show beyond the others, so the
    // header has no empty end at any size.
    const int address =
        std::max(kLeastAddressWidth, viewport()->width() - columnWidth(kStateColumn) - name);
    QHeaderView* header = horizontalHeader();
    if (header->sectionSize(kNameColumn) != name) {
        header->resizeSection(kNameColumn, name);
    }
    if (header->sectionSize(kAddressColumn) != address) {
        header->resizeSection(kAddressColumn, address);
    }
}

void CWatchList::resizeEvent(QResizeEvent* event) {
    QTableWidget::resizeEvent(event);
    FitColumns();
}

void CWatchList::changeEvent(QEvent* event) {
    QTableWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // The pictures and the muted texts are chosen for the background.
        for (int row = 0; row < rowCount(); ++row) {
            SetRowFailure(row, RowFailure(row));
        }
    } else if (event->type() == QEvent::FontChange) {
        FitColumns();
    }
}

QModelIndex CWatchList::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    if (rowCount() > 0 && (action == MoveHome || action == MoveEnd)) {
        const int column = std::max(currentIndex().column(), 0);
        return model()->index(action == MoveHome ? 0 : rowCount() - 1, column);
    }
    return QTableWidget::moveCursor(action, modifiers);
}
