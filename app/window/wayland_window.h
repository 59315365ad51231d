// SPDX-License-Identifier: MIT
// What the main window does differently where the window system is
// Wayland: a client there is never told that it is minimised, cannot place
// itself, and takes the focus only with an activation token.
#pragma once

class QString;
class QWidget;

// Whether the program's windows are Wayland clients (the platform plugin
// "wayland", or one of its variants such as "wayland-egl").
bool OnWayland();

// Asks the compositor to activate window with token, an activation token
// another program of the user's passed on (xdg-activation-v1). The window
// must be shown. Sets and clears the process environment: call it on the
// UI thread only while no other thread of the program reads the
// environment (no worker runs).
void ActivateWithToken(QWidget& window, const QString& token);
