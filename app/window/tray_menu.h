// SPDX-License-Identifier: MIT
// The notification icon's context menu: show or hide the window, start a
// check pass now, quit. The menu asks the window for each state as it
// opens, so it never shows a stale label or an enabled "Check now" while a
// pass runs.
#pragma once

#include <QMenu>
#include <functional>

class QAction;

struct TrayMenuActions {
    std::function<bool()> windowShown;  // whether the window is on the screen
    std::function<bool()> passRunning;  // whether a worker runs now
    std::function<void()> show;         // brings the window back from the icon
    std::function<void()> hide;         // sends the window behind the icon
    std::function<void()> checkNow;     // starts a pass as the period timer does
    std::function<void()> quit;         // closes the window as its close box does
};

class CTrayMenu : public QMenu {
    Q_OBJECT

public:
    CTrayMenu(TrayMenuActions actions, QWidget* parent);
    // Removes its actions first: where the menu is exported over D-Bus (a
    // StatusNotifierItem's menu), Qt frees the exported items only as their
    // actions leave the menu, not with the menu itself.
    ~CTrayMenu() override;

    QAction* ShowHideAction() const { return m_showHide; }
    QAction* CheckNowAction() const { return m_checkNow; }
    QAction* QuitAction() const { return m_quit; }
    // Brings the labels and the greying up to date (also done as the menu opens).
    void Refresh();

private:
    TrayMenuActions m_actions;
    QAction* m_showHide = nullptr;
    QAction* m_checkNow = nullptr;
    QAction* m_quit = nullptr;
};
