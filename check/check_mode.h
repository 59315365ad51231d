// SPDX-License-Identifier: MIT
// The headless one-pass mode, "tolvane --check": no window and no display.
// It loads Tolvane.ini of its settings folder as the window does, runs one
// check pass with the same engine, prints one line per entry on out (see
// check_report.h), and only once all of it has been written saves the
// settings file as the window does when it closes. A change found by the
// run is saved as not acknowledged yet, so the window shows it and later
// runs pass the entry over until it is marked checked. What the window
// would show in a message box goes to err, one line each; so do the
// fetcher's diagnostics, of the failed entries only unless verbose.
#pragma once

#include <cstdio>
#include <string>

#include "platform/core_api.h"

// Exit codes of the mode.
constexpr int kCheckNothingChanged = 0;
constexpr int kCheckEntryChanged = 1;
// Could not run: no settings file in the settings folder (nothing is then
// created), a settings file that cannot be read or saved, a pass that could
// not be started, or output that could not be written.
constexpr int kCheckCouldNotRun = 2;

// Runs the mode on Tolvane.ini in options.settingsFolder (empty: the
// process's working directory) and returns its exit code. The folder's lock
// is held from before the load until after the save: beside a window on the
// same folder the mode exits 2 and leaves the file alone; beside another
// check run it waits for that run to end (at most a bound, then exits 2).
// The HTTP client must have been initialised (InitHttpClient).
struct CheckModeOptions {
    bool verbose = false;             // every diagnostic line of the fetcher, as it comes
    bool diff = false;                // a unified diff after every changed entry's line
    std::string settingsFolder = {};  // where Tolvane.ini lives; empty: the working directory
};
TOLVANE_CORE_API int RunCheckMode(std::FILE* out, std::FILE* err,
                                  const CheckModeOptions& options = {});
