// SPDX-License-Identifier: MIT
// What the command line asks for before any window exists. Modes that run
// without a window (and without a display) are handled here.
#pragma once

#include <optional>
#include <string>

// What the window is to be opened with.
struct WindowStart {
    std::string settingsFolder;  // where Tolvane.ini lives; empty: the working directory
    std::string notice;          // a text for the user once the window is up, or empty
    std::string raiseSocket;     // where the window listens for raise requests, or empty
    std::string refusal;         // why the window may not open, or empty
};

// Returns the process's exit code when the command line is handled here and
// the program ends; nothing when the main window is to open as start says.
std::optional<int> RunCommandLine(int argc, char** argv, WindowStart& start);
