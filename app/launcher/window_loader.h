// SPDX-License-Identifier: MIT
// Opens the window module and runs the main window.
#pragma once

#include "app/launcher/command_line.h"

// Returns the program's exit code; 2 with one line on stderr when the
// module cannot be found or opened.
int RunWindow(int argc, char** argv, const WindowStart& start);
