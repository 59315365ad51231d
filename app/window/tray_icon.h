// SPDX-License-Identifier: MIT
// The main window's notification icon: at most one, id 1, kept in one
// QSystemTrayIcon owned by the window. The four operations load the
// picture they are given each time; whether the icon is present is the
// tray object's own visibility.
#pragma once

#include <QSystemTrayIcon>
#include <functional>
#include <optional>

class QWidget;

constexpr int kTrayTipLength = 63;  // longer tips are cut

// Whether the desktop has a notification area to hold the icon.
bool NotifyAreaAvailable();
// Lets a test decide what NotifyAreaAvailable() says; nullopt asks the
// desktop again. The listener below hears of every override.
void OverrideNotifyAreaAvailable(std::optional<bool> available);
// Called when a test overrides the notification area's availability, as
// the desktop's own announcement of a change would be; empty for none.
void SetNotifyAreaOverrideListener(std::function<void()> listener);

// Puts the icon (picture: an icon resource, 0 for none; tip may be null)
// into the notification area. False when the id is not 1, the icon is
// already there, or the desktop has no notification area.
bool TrayAddIcon(QSystemTrayIcon& tray, int iconId, int picture, const char* tip);
// Changes the present icon's picture and tip; false when no icon is present.
bool TrayModifyIcon(QSystemTrayIcon& tray, int iconId, int picture, const char* tip);
// Removes the icon; false when none is present.
bool TrayDeleteIcon(QSystemTrayIcon& tray, int iconId);
// A mouse message on the icon: a left-button press on icon 1 shows the
// window, removes the icon and returns true; anything else returns false.
bool TrayOnNotify(QSystemTrayIcon& tray, int iconId, int mouseMessage, QWidget& window);

// The mouse message that an activation of the tray icon stands for.
int TrayMouseMessage(QSystemTrayIcon::ActivationReason reason);
// The icon resource the tray shows (0 for none), as last set.
int TrayPicture(const QSystemTrayIcon& tray);
