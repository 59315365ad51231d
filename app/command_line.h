// What the command line asks for before any window exists. Modes that run
// without a window (and without a display) are handled here.
#pragma once

#include <optional>

// Returns the process's exit code when the command line is handled here and
// the program ends; nothing when the main window is to open.
std::optional<int> RunCommandLine(int argc, char** argv);
