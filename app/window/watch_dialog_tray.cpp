// SPDX-License-Identifier: MIT
// Minimising the main window behind its notification icon, and back.
#include <QApplication>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QEvent>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <utility>
#include <vector>

#include "app/window/command_ids.h"
#include "app/window/owned_windows.h"
#include "app/window/tray_icon.h"
#include "app/window/watch_dialog.h"
#include "app/window/wayland_window.h"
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
    HideWithDialogs();
}

void CWatchDialog::HideWithDialogs() {
    // Not minimised any more once hidden: a window hidden while minimised is
    // iconified again by some window managers when it is shown.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    m_restorePosition = pos();
    // The dialogs it has open go with it, and come back with it.
    m_hiddenDialogs = HideOwnedDialogs(this);
    hide();
    m_notifyAreaMissing = 0;
}

void CWatchDialog::Minimize() {
    // xdg-shell has no minimised state that a client is told of: waiting
    // for one, as OnSize does, would wait for ever.
    if (OnWayland() && HideBehindTrayIconNow()) {
        return;
    }
    showMinimized();
}

bool CWatchDialog::HideBehindTrayIconNow() {
    if (!isVisible()) {
        return false;
    }
    const int picture = m_engine.CountChangedRows() > 0 ? kIconProgramChanged : kIconProgram;
    // The tray menu's "Hide Tolvane" is there while the icon is.
    QSystemTrayIcon& tray = Tray();
    const bool iconShown = tray.isVisible()
                               ? ::TrayModifyIcon(tray, kTrayIconId, picture, "Tolvane")
                               : TrayAddIcon(tray, kTrayIconId, picture, "Tolvane");
    if (!iconShown) {
        return false;
    }
    if (m_trayHostWatch == nullptr) {
        // Only the X11 platform announces a notification area that goes;
        // here the tray host's name on the session bus tells.
        auto* watch = new QDBusServiceWatcher(QStringLiteral("org.kde.StatusNotifierWatcher"),
                                              QDBusConnection::sessionBus(),
                                              QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(watch, &QDBusServiceWatcher::serviceOwnerChanged, this,
                &CWatchDialog::OnNotifyAreaChanged);
        m_trayHostWatch = watch;
    }
    HideWithDialogs();
    return true;
}

void CWatchDialog::WatchWaylandWindow() {
    if (!OnWayland()) {
        return;
    }
    // The minimise button of the title bar that Qt draws (where the
    // compositor draws none) sets the window's state without the widget
    // hearing of it: the window's own state change says so. The window is
    // made now so that its state can be watched from the start.
    create();
    connect(windowHandle(), &QWindow::windowStateChanged, this, [this](Qt::WindowState state) {
        if (state == Qt::WindowMinimized) {
            // Once the request that minimised it is over.
            QTimer::singleShot(0, this, [this] { HideBehindTrayIconNow(); });
        }
    });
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

bool CWatchDialog::BringToFront(const QString& activationToken) {
    if (m_closing) {
        return false;
    }
    const bool hidden = !isVisible();
    if (hidden) {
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
    if (OnWayland()) {
        ActivateOnWayland(activationToken, hidden);
    }
    return true;
}

void CWatchDialog::ActivateOnWayland(const QString& activationToken, bool justShown) {
    // A compositor lets a client take the focus only with a token; without
    // one the task bar marks the window.
    if (activationToken.isEmpty()) {
        QApplication::alert(this);
        return;
    }
    // A surface that is not mapped yet cannot be activated.
    QWindow* handle = windowHandle();
    if (justShown && handle != nullptr && !handle->isExposed()) {
        auto* once = new CExposedOnce(
            handle, [this, activationToken] { ActivateWhenNoWorkerRuns(activationToken, 100); });
        handle->installEventFilter(once);
        return;
    }
    ActivateWhenNoWorkerRuns(activationToken, 100);
}

void CWatchDialog::ActivateWhenNoWorkerRuns(const QString& activationToken, int triesLeft) {
    if (m_closing) {
        return;
    }
    // The token reaches the platform plugin through the environment, which
    // a worker's fetch reads: it waits for the pass to end (a tenth of a
    // second at a time, ten seconds at most; a compositor's tokens last
    // longer than that), and then the task bar marks the window instead.
    if (m_engine.IsWorkerRunning()) {
        if (triesLeft <= 0) {
            QApplication::alert(this);
            return;
        }
        QTimer::singleShot(100, this, [this, activationToken, triesLeft] {
            ActivateWhenNoWorkerRuns(activationToken, triesLeft - 1);
        });
        return;
    }
    QWidget* modal = QApplication::activeModalWidget();
    ActivateWithToken(modal != nullptr ? *modal : *this, activationToken);
}
