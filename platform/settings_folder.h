// SPDX-License-Identifier: MIT
// The folders a settings file may live in besides the working directory: one
// named on the command line, and the desktop's configuration folder; the
// settings file's name in a folder; and the whole-file move the engine uses
// for a settings file that earlier versions left in the home folder.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core_api.h"

// $XDG_CONFIG_HOME/tolvane, or ~/.config/tolvane when the variable is unset,
// empty or not an absolute path. Empty when no home folder is known.
TOLVANE_CORE_API std::string DesktopSettingsFolder();

// $XDG_STATE_HOME/tolvane, or ~/.local/state/tolvane when the variable is
// unset, empty or not an absolute path: where data the program keeps for
// itself lives. Empty when no home folder is known.
TOLVANE_CORE_API std::string StateFolder();

// Makes folder (and missing parents) with mode 0700 when it does not exist.
// False, with the reason in problem, when it cannot be made or is not a
// folder.
TOLVANE_CORE_API bool MakePrivateFolder(const std::string& folder, std::string& problem);

// The largest settings file that is read: no settings file is anywhere near
// it, and one larger is refused rather than loaded.
inline constexpr std::uint64_t kMaxSettingsFileSize = std::uint64_t{8} << 20;

// The settings file of a folder: folder/Tolvane.ini, or the name alone for
// an empty folder (the working directory). Every other part of the program
// asks this for the file's name.
TOLVANE_CORE_API std::string SettingsFilePath(const std::string& folder);

// The user's home folder ($HOME, else the password database); empty when
// none is known.
TOLVANE_CORE_API std::string HomeFolder();

enum class FileMove {
    Moved,         // the file is at to, and gone from from
    MovedOldLeft,  // copied across file systems; the old one could not be removed
    Failed,        // nothing changed; error says why
};

// Moves the file from to to (across file systems: a copy that lands whole,
// then the removal of the old one). error is an errno value when it fails.
TOLVANE_CORE_API FileMove MoveFileWhole(const std::string& from, const std::string& to, int& error);

// Makes an empty settings file in folder when it holds none, so that a first
// start from the desktop opens to an empty list. False, with the reason in
// problem, when it cannot be made; an existing file is left as it is.
TOLVANE_CORE_API bool MakeEmptySettingsFile(const std::string& folder, std::string& problem);
