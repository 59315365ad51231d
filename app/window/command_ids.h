// SPDX-License-Identifier: MIT
// The numbers of the main window: its controls, its commands and the
// messages of its notification icon.
#pragma once

// Controls of the main window, reached by number (property "ctrlId").
constexpr int IDC_URL_BOX = 1000;
constexpr int IDC_ADD_BUTTON = 1001;
constexpr int IDC_WATCH_LIST = 1002;
constexpr int IDC_NAME_BOX = 1003;
constexpr int IDC_STATUS_LINE = 1015;

// The context menu's commands, in menu order after ID_SUPPRESS_URL.
constexpr int ID_SUPPRESS_URL = 32777;
constexpr int ID_MODIFY_URL = 32779;
constexpr int ID_MARK_URL_CHECKED = 32780;
constexpr int ID_LAUNCH_WATCHER = 32781;
constexpr int ID_MARK_ALL_CHECKED = 32782;
constexpr int ID_SETTINGS = 32785;
// After them: the changes view of the selected row.
constexpr int ID_SHOW_CHANGES = 32786;
// Plain Esc and plain Enter in the main window; they do nothing.
constexpr int ID_KEY_ESCAPE = 32783;
constexpr int ID_KEY_ENTER = 32784;

// Window menu commands, compared after id AND 0xFFF0.
constexpr int IDM_SYS_ABOUT = 16;
constexpr int IDM_SYS_SETTINGS = 32;
constexpr int SC_MINIMIZE = 0xF020;
constexpr int SC_CLOSE = 0xF060;
constexpr int kSysCommandMask = 0xFFF0;

// Mouse messages of the notification icon's callback.
constexpr int WM_MOUSEMOVE = 0x0200;
constexpr int WM_LBUTTONDOWN = 0x0201;
constexpr int WM_LBUTTONUP = 0x0202;
constexpr int WM_LBUTTONDBLCLK = 0x0203;
constexpr int WM_RBUTTONDOWN = 0x0204;
constexpr int WM_MBUTTONDOWN = 0x0207;
