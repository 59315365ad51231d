// SPDX-License-Identifier: MIT
// Minimising the main window behind its notification icon, and back.
#include <QApplication>
#include <QEvent>
#include <QWindow>
#include <functional>
#include <utility>
#include <vector>

#include "app/command_ids.h"
#include "app/owned_windows.h"
#include "app/tray_icon.h"
#include "app/watch_dialog.h"
#include "res/pictures.h"

namespace {

// Runs a task once, the next time the window it filters is exposed, then
// goes.
class CExposedOnce : public QObject {
public:
    CExposedOnce(QObject* parent, std::function<void()> task)
        : QObject(parent), m_task(std::move(task)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed() &&
            m_task) {
            const std::function<void()> task = std::move(m_task);
            m_task = nullptr;
            deleteLater();
            task();
        }
        return false;
    }

private:
    std::function<void()> m_task;
};

}  // namespace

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
    // The dialogs it has open go with it, and come back with it.
    m_hiddenDialogs = HideOwnedDialogs(this);
    hide();
    m_notifyAreaMissing = 0;
}

void CWatchDialog::OnTrayCallback(int iconId, int mouseMessage) {
    if (TrayOnNotify(Tray(), iconId, mouseMessage, *this)) {
        RestoreFromTray();
    }
}

void CWatchDialog::RestoreFromTray() {
    m_trayWatch.stop();
    show();
    showNormal();
    move(m_restorePosition);
    raise();
    ShowOwnedDialogs(std::exchange(m_hiddenDialogs, {}));
    RaiseOpenDialogs();
    // The window manager stacks the window when it maps it, which may come
    // after the raise above: once more when it is on the screen again.
    if (QWindow* handle = windowHandle()) {
        auto* once = new CExposedOnce(handle, [this] { RaiseOpenDialogs(); });
        handle->installEventFilter(once);
    }
}

void CWatchDialog::RaiseOpenDialogs() {
    // A dialog or message box open over the window goes on top of it, the
    // innermost last; it keeps the focus.
    const std::vector<QWidget*> open = OpenOwnedDialogs(this);
    for (QWidget* dialog : open) {
        if (dialog->isMinimized()) {
            dialog->showNormal();
        }
        dialog->raise();
    }
    (open.empty() ? static_cast<QWidget*>(this) : open.back())->activateWindow();
}

void CWatchDialog::WatchNotifyArea() {
    // The notification area has gone (its host ended) while the window hides
    // behind its icon: nothing is left to click, so the window comes back.
    // Missing at two checks in a row, so that a host that only restarts
    // (the icon docks again by itself) leaves the window where it is.
    if (isVisible() || NotifyAreaAvailable()) {
        m_notifyAreaMissing = 0;
        m_trayWatch.stop();
        return;
    }
    if (++m_notifyAreaMissing >= 2) {
        TrayDeleteIcon(Tray(), kTrayIconId);
        RestoreFromTray();
    }
}

void CWatchDialog::OnNotifyAreaChanged() {
    if (!isVisible() && !m_trayWatch.isActive()) {
        m_notifyAreaMissing = 0;
        m_trayWatch.start();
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
