// SPDX-License-Identifier: MIT
// The folders a settings file may live in besides the working directory: one
// named on the command line, and the desktop's configuration folder, with
// the move of a settings file left in the home folder by earlier versions.
#pragma once

#include <string>

#include "platform/core_api.h"

// $XDG_CONFIG_HOME/tolvane, or ~/.config/tolvane when the variable is unset,
// empty or not an absolute path. Empty when no home folder is known.
TOLVANE_CORE_API std::string DesktopSettingsFolder();

// Makes folder (and missing parents) with mode 0700 when it does not exist.
// False, with the reason in problem, when it cannot be made or is not a
// folder.
TOLVANE_CORE_API bool MakePrivateFolder(const std::string& folder, std::string& problem);

// The outcome of moving ~/Tolvane.ini into the desktop settings folder.
struct SettingsMove {
    bool moved = false;  // the file now lives in the new folder
    std::string notice;  // what the user is to be told; empty when nothing
};

// When the home folder holds a Tolvane.ini and folder holds none, moves the
// file over (across file systems: a copy that lands whole, then the removal
// of the old one). The old file stays only when the move fails; notice then
// says what happened and where the settings are.
TOLVANE_CORE_API SettingsMove MoveHomeSettingsFile(const std::string& folder);

// Makes an empty Tolvane.ini in folder when it holds none, so that a first
// start from the desktop opens to an empty list. False, with the reason in
// problem, when it cannot be made; an existing file is left as it is.
TOLVANE_CORE_API bool MakeEmptySettingsFile(const std::string& folder, std::string& problem);
