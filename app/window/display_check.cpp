// SPDX-License-Identifier: MIT
#include "app/window/display_check.h"

#include <cstdlib>
#include <filesystem>

#ifdef TOLVANE_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace {

// Works out from the environment whether a window could be opened, and returns a sentence for the
// user or an empty string. DisplayProblem picks the platform and leaves the test to X11Problem,
// which makes a trial connection where xcb is built in, or to WaylandProblem, which only looks for
// the socket file. Unset and empty variables count alike throughout.
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string X11Problem() {
    const std::string display = Environment("DISPLAY");
    if (display.empty()) {
        return "no display to open the window on (DISPLAY is not set); "
               "start Tolvane from a desktop session";
    }
#ifdef TOLVANE_HAVE_XCB
    // xcb_connect does not return null on failure but a connection in an error state, which must
    // be disconnected as well to free it.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool failed = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
    if (failed) {
        return "cannot open the display " + display + "; start Tolvane from a desktop session";
    }
#endif
    return "";
}

std::string WaylandProblem() {
    std::string socket = Environment("WAYLAND_DISPLAY");
    if (socket.empty()) {
        socket = "wayland-0";
    }
    const std::string runtimeDir = Environment("XDG_RUNTIME_DIR");
    if (socket.front() != '/' && runtimeDir.empty()) {
        return "no Wayland display to open the window on (XDG_RUNTIME_DIR is not set); "
               "start Tolvane from a desktop session";
    }
    // With WAYLAND_DISPLAY unset and XDG_RUNTIME_DIR at /run/user/1000 this gives
    // /run/user/1000/wayland-0. An absolute socket path needs no runtime directory.
    const std::filesystem::path path = socket.front() == '/'
                                           ? std::filesystem::path(socket)
                                           : std::filesystem::path(runtimeDir) / socket;
    // Keeps exists() from throwing; a path that cannot be examined counts as missing.
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        return "no Wayland display to open the window on (" + path.string() +
               " does not exist); start Tolvane from a desktop session";
    }
    return "";
}

}  // namespace

std::string DisplayProblem() {
    const std::string setting = Environment("QT_QPA_PLATFORM");
    // The first platform named (a list separated by ';', options after ':').
    const std::string platform = setting.substr(0, setting.find_first_of(";:"));
    if (platform.empty()) {
        // Qt's own choice: Wayland in a Wayland session where it can, X11
        // (XWayland included) otherwise.
        if (Environment("XDG_SESSION_TYPE") == "wayland" && WaylandProblem().empty()) {
            return "";
        }
#ifdef __linux__
        // Also reached in a Wayland session whose socket is missing, so the message then is the
        // one about X11.
        return X11Problem();
#else
        return "";
#endif
    }
    if (platform == "xcb") {
        return X11Problem();
    }
    // A prefix test, so that names such as "wayland-egl" match too.
    if (platform.rfind("wayland", 0) == 0) {
        return WaylandProblem();
    }
    // offscreen, minimal, vnc, eglfs and the rest bring their own screen.
    return "";
}
