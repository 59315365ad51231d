// SPDX-License-Identifier: MIT
// The folder the settings file lives in. By default the working directory,
// as read when the settings are loaded; a start that names another folder
// (--settings-folder, --desktop) sets it once, before the first engine loads
// its settings and before any worker thread starts.
#pragma once

#include <string>

#include "platform/core_api.h"

// An empty folder means the working directory.
TOLVANE_CORE_API void SetSettingsFolder(std::string folder);
TOLVANE_CORE_API const std::string& SettingsFolder();

// The outcome of moving ~/Tolvane.ini into the desktop settings folder.
struct SettingsMove {
    bool moved = false;  // the file now lives in the new folder
    std::string notice;  // what the user is to be told; empty when nothing
};

// When the home folder holds a settings file and folder holds none, moves
// the file over, unless a window started in the home folder holds it right
// now. The old file stays only when the move fails; notice then says what
// happened and where the settings are.
TOLVANE_CORE_API SettingsMove MoveHomeSettingsFile(const std::string& folder);
