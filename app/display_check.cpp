#include "app/display_check.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>

#ifdef TOLVANE_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace {

// Works out from the environment which display system the window would use, then probes that one.
// DisplayProblem makes the choice, and X11Problem and WaylandProblem each return an empty text for
// success or a sentence for the user. The X11 probe opens a real connection where xcb is built in,
// while the Wayland probe only looks for the socket file.
std::string Environment(const char* name) {
    // A string cannot be built from the null that an unset variable gives. Unset and empty
    // variables therefore look the same to the callers.
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Whether text holds "gnome" in any case.
bool NamesGnome(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text.find("gnome") != std::string::npos;
}

// The platform plugin Qt will try first: the first name of QT_QPA_PLATFORM
// (a list separated by ';', options after ':'); without it, what Qt picks
// for the session: Wayland in a Wayland session other than GNOME's, else X11.
std::string RequestedPlatform() {
    const std::string setting = Environment("QT_QPA_PLATFORM");
    if (!setting.empty()) {
        return setting.substr(0, setting.find_first_of(";:"));
    }
    if (Environment("XDG_SESSION_TYPE") == "wayland" &&
        !NamesGnome(Environment("XDG_CURRENT_DESKTOP")) &&
        !NamesGnome(Environment("XDG_SESSION_DESKTOP"))) {
        return "wayland";
    }
#ifdef __linux__
    return "xcb";
#else
    return "";
#endif
}

std::string X11Problem() {
    const std::string display = Environment("DISPLAY");
    if (display.empty()) {
        return "no display to open the window on (DISPLAY is not set); "
               "start Tolvane from a desktop session";
    }
#ifdef TOLVANE_HAVE_XCB
    // A null name makes xcb read DISPLAY itself. The call returns an object even on failure, so
    // the error has to be asked for, and before the disconnect that frees it.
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
    const std::filesystem::path path =
        socket.front() == '/' ? std::filesystem::path(socket)
                              : std::filesystem::path(Environment("XDG_RUNTIME_DIR")) / socket;
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        return "no Wayland display to open the window on (" + path.string() +
               " does not exist); start Tolvane from a desktop session";
    }
    return "";
}

}  // namespace

std::string DisplayProblem() {
    const std::string platform = RequestedPlatform();
    if (platform == "xcb") {
        return X11Problem();
    }
    if (platform.rfind("wayland", 0) == 0) {
        return WaylandProblem();
    }
    // offscreen, minimal, vnc, eglfs and the rest bring their own screen.
    return "";
}
