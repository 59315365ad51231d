// SPDX-License-Identifier: MIT
// One connection of the test's own to a test desktop's X server, through
// xcb: what the tests ask the server while they wait (which windows there
// are, where, whether shown, under which name and class), the screen's
// pixels, and pointer input through the XTest extension. Asking in-process
// costs a few round trips where starting a tool per question cost a
// process; under load that tool was itself a cause of the slowness waited
// out.
#pragma once

#include <xcb/xcb.h>

#include <QImage>
#include <QRect>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct XWindowInfo {
    uint32_t id = 0;
    std::string instance;     // WM_CLASS, first part
    std::string windowClass;  // WM_CLASS, second part
    std::string name;         // _NET_WM_NAME, else WM_NAME
    QRect rect;               // on the screen
    bool viewable = false;    // mapped, and every window above it too
};

class XDisplay {
public:
    XDisplay() = default;
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    // Connects to display (":<n>"); false when the server does not answer.
    bool Connect(const std::string& display);
    bool Connected() const { return m_connection != nullptr; }

    // Every window below the root, depth first, each parent's children from
    // the bottom of its stack to the top (the order "xwininfo -root -tree"
    // prints).
    std::vector<XWindowInfo> Tree();
    // One window's name, class, place and map state; id 0 when it is gone.
    XWindowInfo Window(uint32_t window);
    // A list of windows the root holds in property (_NET_CLIENT_LIST,
    // _NET_CLIENT_LIST_STACKING), or its one window (_NET_ACTIVE_WINDOW,
    // _NET_SUPPORTING_WM_CHECK); empty when unset.
    std::vector<uint32_t> RootWindows(const char* property);
    // The 32-bit values of a window's property (_NET_FRAME_EXTENTS,
    // _MOTIF_WM_HINTS).
    std::vector<uint32_t> Values(uint32_t window, const char* property);
    // Whether a client owns the selection (_NET_SYSTEM_TRAY_S0).
    bool SelectionOwned(const char* selection);

    // Maps a small top-level window named name; 0 on failure.
    uint32_t MapWindow(const char* name);
    void DestroyWindow(uint32_t window);

    // The whole screen as it is now; null on failure.
    QImage Screenshot();
    // Moves the pointer to at (screen pixels) and, with button 1 to 5,
    // presses and releases it there.
    void Click(const QPoint& at, int button);

private:
    xcb_atom_t Atom(const char* name);
    // Waits until the server has handled every request sent so far.
    void Sync();
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    int m_width = 0;
    int m_height = 0;
    std::map<std::string, xcb_atom_t> m_atoms;
};
