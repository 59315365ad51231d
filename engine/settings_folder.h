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
