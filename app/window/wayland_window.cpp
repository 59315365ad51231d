// SPDX-License-Identifier: MIT
#include "app/window/wayland_window.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <cstdlib>

bool OnWayland() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void ActivateWithToken(QWidget& window, const QString& token) {
    QWindow* handle = window.windowHandle();
    if (handle == nullptr || token.isEmpty()) {
        return;
    }
    // Qt 6.4's Wayland plugin has no public call that takes a token. Its
    // xdg-shell integration (QWaylandXdgSurface::requestActivate, reached
    // from QWindow::requestActivate) reads XDG_ACTIVATION_TOKEN from the
    // process environment, sends xdg_activation_v1.activate with it for the
    // window's surface and unsets the variable. So the token goes there just
    // before the request. The only other way in, the private
    // QWaylandWindow::setXdgActivationToken, needs headers Debian does not
    // ship.
    const QByteArray value = token.toUtf8();
    ::setenv("XDG_ACTIVATION_TOKEN", value.constData(), 1);
    handle->requestActivate();
    // Where the compositor has no activation protocol the plugin leaves the
    // variable: it must not reach the programs this one starts (a browser).
    ::unsetenv("XDG_ACTIVATION_TOKEN");
}
