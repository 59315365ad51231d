// SPDX-License-Identifier: MIT
// Minimising the main window behind its notification icon, and back.
#include <QApplication>
#include <QEvent>

#include "app/command_ids.h"
#include "app/tray_icon.h"
#include "app/watch_dialog.h"
#include "res/pictures.h"

void CWatchDialog::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        OnSize();
    }
}

void CWatchDialog::OnSize() {
    // Hidden once the size change is over: showMinimized() shows the window
    // again after reporting the change, and a window manager may report the
    // minimising a second time.
    if ((windowState() & Qt::WindowMinimized) && !m_hidePending) {
        m_hidePending = true;
        QMetaObject::invokeMethod(this, &CWatchDialog::HideBehindTrayIcon, Qt::QueuedConnection);
    }
}

void CWatchDialog::HideBehindTrayIcon() {
    m_hidePending = false;
    const int picture = m_engine.CountChangedRows() > 0 ? kIconProgramChanged : kIconProgram;
    if (!(windowState() & Qt::WindowMinimized) || !isVisible()) {
        return;
    }
    // Hidden without a notification icon, the window would have no way
    // back: without a notification area it stays minimised.
    if (!TrayAddIcon(Tray(), kTrayIconId, picture, "Tolvane")) {
        return;
    }
    // Not minimised any more once hidden: a window hidden while minimised is
    // iconified again by some window managers when it is shown.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    m_restorePosition = pos();
    hide();
}

void CWatchDialog::OnTrayCallback(int iconId, int mouseMessage) {
    if (TrayOnNotify(Tray(), iconId, mouseMessage, *this)) {
        show();
        showNormal();
        move(m_restorePosition);
        raise();
        activateWindow();
    }
}

void CWatchDialog::OnNotificationClicked() {
    if (!isVisible()) {
        OnTrayCallback(kTrayIconId, WM_LBUTTONDOWN);
        return;
    }
    raise();
    activateWindow();
}

void CWatchDialog::TrayModifyIcon(int iconId, int iconResource, const char* tip) {
    ::TrayModifyIcon(Tray(), iconId, iconResource, tip);
}

bool CWatchDialog::BringToFront() {
    if (m_closing) {
        return false;
    }
    if (!isVisible()) {
        // Hidden behind the notification icon: back as a click on it brings it.
        OnTrayCallback(kTrayIconId, WM_LBUTTONDOWN);
    }
    if (windowState() & Qt::WindowMinimized) {
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        showNormal();
    }
    raise();
    activateWindow();
    // A dialog the window has open stays in front of it.
    if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal != this) {
        modal->raise();
        modal->activateWindow();
    }
    return true;
}
