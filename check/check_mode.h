// The headless one-pass mode, "tolvane --check": no window and no display.
// It loads Tolvane.ini of the working directory as the window does, runs one
// check pass with the same engine, prints one line per entry on out
//
//     changed<TAB>name<TAB>address
//     unchanged<TAB>name<TAB>address
//     failed<TAB>name<TAB>address
//
// in row order, and saves the settings file as the window does when it
// closes. What the window would show in a message box goes to err, one line
// each; the fetcher's own diagnostics go to the standard error stream.
#pragma once

#include <cstdio>

#include "platform/core_api.h"

// Exit codes of the mode.
constexpr int kCheckNothingChanged = 0;
constexpr int kCheckEntryChanged = 1;
// Could not run: no settings file in the working directory (nothing is then
// created), a settings file that cannot be read or saved, a pass that could
// not be started, or output that could not be written.
constexpr int kCheckCouldNotRun = 2;

// Runs the mode in the process's working directory and returns its exit
// code. The HTTP client must have been initialised (InitHttpClient).
TOLVANE_CORE_API int RunCheckMode(std::FILE* out, std::FILE* err);
