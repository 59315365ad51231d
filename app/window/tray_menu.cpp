// SPDX-License-Identifier: MIT
#include "app/window/tray_menu.h"

#include <QAction>
#include <QTimer>
#include <algorithm>
#include <utility>
#include <vector>

#include "app/window/command_ids.h"
#include "app/window/owned_windows.h"
#include "app/window/watch_dialog.h"
#include "engine/watch_table.h"

CTrayMenu::CTrayMenu(TrayMenuActions actions, QWidget* parent)
    : QMenu(parent), m_actions(std::move(actions)) {
    m_showHide = addAction(QStringLiteral("Show Tolvane"));
    m_checkNow = addAction(QStringLiteral("Check now"));
    addSeparator();
    m_quit = addAction(QStringLiteral("Quit"));
    // Each action runs once the menu has closed, so that what it opens or
    // closes does not happen inside the menu's own event handling.
    connect(m_showHide, &QAction::triggered, this, [this] {
        const bool shown = m_actions.windowShown();
        QTimer::singleShot(0, this, [this, shown] { shown ? m_actions.hide() : m_actions.show(); });
    });
    connect(m_checkNow, &QAction::triggered, this,
            [this] { QTimer::singleShot(0, this, [this] { m_actions.checkNow(); }); });
    connect(m_quit, &QAction::triggered, this,
            [this] { QTimer::singleShot(0, this, [this] { m_actions.quit(); }); });
    connect(this, &QMenu::aboutToShow, this, &CTrayMenu::Refresh);
    Refresh();
}

CTrayMenu::~CTrayMenu() {
    clear();
}

void CTrayMenu::Refresh() {
    m_showHide->setText(m_actions.windowShown() ? QStringLiteral("Hide Tolvane")
                                                : QStringLiteral("Show Tolvane"));
    m_checkNow->setEnabled(!m_actions.passRunning());
}

// --- The menu on the main window's icon ---

CTrayMenu& CWatchDialog::TrayMenu() {
    Tray();
    return *m_trayMenu;
}

void CWatchDialog::CreateTrayMenu() {
    TrayMenuActions actions;
    actions.windowShown = [this] { return isVisible(); };
    actions.passRunning = [this] { return m_engine.IsWorkerRunning(); };
    actions.show = [this] { OnTrayCallback(kTrayIconId, WM_LBUTTONDOWN); };
    actions.hide = [this] { OnSysCommand(SC_MINIMIZE); };
    actions.checkNow = [this] { CheckNowFromTray(); };
    actions.quit = [this] { QuitFromTray(); };
    m_trayMenu = new CTrayMenu(std::move(actions), this);
    m_trayIcon->setContextMenu(m_trayMenu);
}

void CWatchDialog::CheckNowFromTray() {
    if (!m_closing) {
        m_engine.OnTimer(kPeriodTimerId);
    }
}

void CWatchDialog::QuitFromTray() {
    QuitAfterOpenWindows(0);
}

void CWatchDialog::QuitAfterOpenWindows(int round) {
    // The dialogs the window has open end first, as their Cancel would end
    // them, the innermost first; the close follows once their modal runs
    // have returned. A window that will not go (one that is no dialog and
    // refuses its close) holds the close back for a bounded number of
    // rounds only.
    constexpr int kRounds = 64;
    std::vector<QWidget*> open = OpenOwnedDialogs(this);
    // Those that went behind the icon with the window are open too.
    for (const QPointer<QWidget>& hidden : m_hiddenDialogs) {
        if (hidden != nullptr && !hidden->isHidden() &&
            std::find(open.begin(), open.end(), hidden.data()) == open.end()) {
            open.push_back(hidden.data());
        }
    }
    if (!open.empty() && round < kRounds) {
        if (auto* dialog = qobject_cast<QDialog*>(open.back())) {
            dialog->done(QDialog::Rejected);
        } else {
            open.back()->close();
        }
        QTimer::singleShot(0, this, [this, round] { QuitAfterOpenWindows(round + 1); });
        return;
    }
    BeginClose();
}
