// SPDX-License-Identifier: MIT
#include "app/window/tray_icon.h"

#include <QWidget>

#include "app/window/command_ids.h"
#include "dialogs/text_cut.h"
#include "engine/watch_table.h"
#include "res/pictures.h"

namespace {

// Keeps one notification icon in step with its callers, using the tray object's visibility as the
// record of whether the icon is present. The picture's number travels on the same object as a
// dynamic property, since a QIcon cannot give it back. A click passes through TrayMouseMessage,
// whose result TrayOnNotify tests before it swaps the icon for the window.
constexpr const char kPictureProperty[] = "iconResource";

std::optional<bool> g_availableOverride;
std::function<void()> g_overrideListener;

void SetPictureAndTip(QSystemTrayIcon& tray, int picture, const char* tip) {
    tray.setIcon(picture != 0 ? PictureIcon(picture) : QIcon());
    tray.setProperty(kPictureProperty, picture);
    const QString text = tip != nullptr ? QString::fromUtf8(tip) : QString();
    tray.setToolTip(QString::fromUtf8(Utf8Prefix(text, kTrayTipLength)));
}

}  // namespace

bool NotifyAreaAvailable() {
    // The argument of value_or is evaluated even when an override is set, so the desktop is asked
    // on every call.
    return g_availableOverride.value_or(QSystemTrayIcon::isSystemTrayAvailable());
}

void OverrideNotifyAreaAvailable(std::optional<bool> available) {
    g_availableOverride = available;
    // The override is stored first, so a listener that calls NotifyAreaAvailable() sees the new
    // answer.
    if (g_overrideListener) {
        g_overrideListener();
    }
}

void SetNotifyAreaOverrideListener(std::function<void()> listener) {
    g_overrideListener = std::move(listener);
}

bool TrayAddIcon(QSystemTrayIcon& tray, int iconId, int picture, const char* tip) {
    // Availability matters only for adding; a present icon can still be changed or removed after
    // the area has gone.
    if (iconId != kTrayIconId || tray.isVisible() || !NotifyAreaAvailable()) {
        return false;
    }
    SetPictureAndTip(tray, picture, tip);
    tray.show();
    return true;
}

bool TrayModifyIcon(QSystemTrayIcon& tray, int iconId, int picture, const char* tip) {
    if (iconId != kTrayIconId || !tray.isVisible()) {
        return false;
    }
    SetPictureAndTip(tray, picture, tip);
    return true;
}

bool TrayDeleteIcon(QSystemTrayIcon& tray, int iconId) {
    if (iconId != kTrayIconId || !tray.isVisible()) {
        return false;
    }
    // The picture property stays, so TrayPicture still returns the last number after removal.
    tray.hide();
    return true;
}

bool TrayOnNotify(QSystemTrayIcon& tray, int iconId, int mouseMessage, QWidget& window) {
    if (mouseMessage != WM_LBUTTONDOWN || iconId != kTrayIconId) {
        return false;
    }
    window.show();
    // The result is ignored: with no icon present, the press still shows the window and counts as
    // handled.
    TrayDeleteIcon(tray, kTrayIconId);
    return true;
}

int TrayMouseMessage(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
        case QSystemTrayIcon::Trigger:  // the press of the left button
            return WM_LBUTTONDOWN;
        case QSystemTrayIcon::DoubleClick:
            return WM_LBUTTONDBLCLK;
        case QSystemTrayIcon::Context:
            return WM_RBUTTONDOWN;
        case QSystemTrayIcon::MiddleClick:
            return WM_MBUTTONDOWN;
        default:
            // Unknown reasons become a message that TrayOnNotify ignores.
            return WM_MOUSEMOVE;
    }
}

int TrayPicture(const QSystemTrayIcon& tray) {
    // A property never set converts to 0, the same as no picture.
    return tray.property(kPictureProperty).toInt();
}
