// SPDX-License-Identifier: MIT
// The main window's layout at any size: the controls stand where the
// layout in dialog units puts them at the window's own size, and what the
// window has beyond that size goes to the URL box (across) and the list
// (across and down); the menu button and the status line move with them.
#include <QLabel>
#include <QLineEdit>
#include <QMoveEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>

#include "app/window/watch_dialog.h"
#include "app/window/watch_list.h"
#include "app/window/window_geometry.h"
#include "dialogs/dialog_units.h"

namespace {

// A control's place from its edges in dialog units, so that controls that
// share an edge in the layout share it in pixels too.
QRect LayoutRect(const CDialogUnits& units, int x, int y, int width, int height) {
    return QRect(QPoint(units.X(x), units.Y(y)),
                 QPoint(units.X(x + width) - 1, units.Y(y + height) - 1));
}

}  // namespace

QSize CWatchDialog::LayoutSize() {
    return CDialogUnits(DialogFont()).Size(367, 253);
}

void CWatchDialog::LayOutControls() {
    const CDialogUnits units(DialogFont());
    const QSize layout = units.Size(367, 253);
    const int across = width() - layout.width();
    const int down = height() - layout.height();
    m_urlBox->setGeometry(LayoutRect(units, 83, 3, 265, 12).adjusted(0, 0, across, 0));
    m_addButton->setGeometry(LayoutRect(units, 1, 3, 14, 12));
    m_nameBox->setGeometry(LayoutRect(units, 17, 3, 64, 12));
    m_menuButton->setGeometry(LayoutRect(units, 349, 3, 14, 12).translated(across, 0));
    const QRect list = LayoutRect(units, 0, 17, 363, 224);
    m_list->setGeometry(list.adjusted(0, 0, across, down));
    m_list->SetLayoutWidth(list.width());
    m_statusLine->setGeometry(
        LayoutRect(units, 1, 241, 362, 11).translated(0, down).adjusted(0, 0, across, 0));
}

void CWatchDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (m_list != nullptr) {
        LayOutControls();
    }
    if (m_geometry) {
        m_geometry->NoteMoved(*this);
    }
}

void CWatchDialog::moveEvent(QMoveEvent* event) {
    QDialog::moveEvent(event);
    if (m_geometry) {
        m_geometry->NoteMoved(*this);
    }
}
