// SPDX-License-Identifier: MIT
// The watch list (control 1002): one row per entry with three columns, the
// state image, the name and the address. Each row carries a 16-bit item
// state whose bits 12 to 15 choose its state image: 1 (0x1000) shows icon
// 129, 2 (0x2000) icon 130. Grid lines, whole-row selection of one row at
// most, and a double-click activates a row; Enter does not.
#pragma once

#include <QTableWidget>
#include <functional>
#include <string>

// The background of the row under the pointer (drawn opaque: the same
// colour as a wash of the selection colour over the list's background).
QColor HotRowBackground(const QPalette& palette);

class CWatchList : public QTableWidget {
    Q_OBJECT

public:
    explicit CWatchList(QWidget* parent);

    // The row operations of the engine's window interface. A missing row
    // reads as state 0 and as no text; inserting past the end appends.
    void InsertRow(int row);
    // Leaves no row selected or focused.
    void DeleteRow(int row);
    // A row's texts are the bytes the engine gave, kept as they are and
    // shown decoded (UTF-8, else Windows-1252).
    void SetRowText(int row, int column, const std::string& bytes);
    // False for a missing row or column.
    bool RowText(int row, int column, std::string& bytes) const;
    unsigned RowState(int row) const;
    // Replaces all 16 state bits and takes the selection and the focus off
    // the row.
    void SetRowState(int row, unsigned state);
    // Shows that the row's last fetch failed, apart from its state: a
    // muted row, a marked state picture and text as the row's tooltip. An
    // empty text clears it. The item state is not touched.
    void SetRowFailure(int row, const QString& text);
    // Greys the row while its mark runs (busy), and back. The row cannot be
    // selected meanwhile.
    void SetRowBusy(int row, bool busy);
    bool RowBusy(int row) const;
    // The failure text of the row, empty when none.
    QString RowFailure(int row) const;

    // The first selected row from the top, or -1.
    int SelectedRow() const;
    // The row under the pointer, or -1 (drawn lightly highlighted).
    int HotRow() const { return m_hotRow; }
    // Where a row's tooltip comes from when the pointer rests on it; an
    // empty text shows none.
    void SetToolTipSource(std::function<QString(int row)> source) {
        m_toolTipSource = std::move(source);
    }

    // The list's width in the window's layout. The Name column is as wide
    // as the longest name, at least its own width and at most half the
    // list; the URL column takes the rest of the list's visible width. 0
    // (the default) keeps the columns at their own widths.
    void SetLayoutWidth(int width);
    // Whether row's name is wider than its column shows (its tooltip then
    // gives it whole).
    bool NameCut(int row) const;
    // The colour of the texts of a row whose last fetch failed.
    QColor MutedTextColor() const;

signals:
    void RowActivated(int row);

protected:
    bool viewportEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Home and End go to the first and the last row, as Ctrl+Home and
    // Ctrl+End do.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

private:
    void SetHotRow(int row);
    void ShowStatePicture(int row);
    void FitColumns();
    int CellTextWidth(const QString& text) const;

    int m_hotRow = -1;
    int m_layoutWidth = 0;
    std::function<QString(int row)> m_toolTipSource;
};
