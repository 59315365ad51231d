// SPDX-License-Identifier: MIT
#include "engine/settings_folder.h"

#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/settings_folder.h"
#include "platform/settings_lock.h"

namespace {

// Function-local, so the string is built on first use, even when that comes from another static's
// initializer. No lock guards later writes.
std::string& ChosenFolder() {
    static std::string folder;
    return folder;
}

}  // namespace

void SetSettingsFolder(std::string folder) {
    ChosenFolder() = std::move(folder);
}

const std::string& SettingsFolder() {
    return ChosenFolder();
}

SettingsMove MoveHomeSettingsFile(const std::string& folder) {
    SettingsMove result;
    const std::string home = HomeFolder();
    // With an empty folder the path would be the bare file name, which means the working
    // directory, not a home.
    if (home.empty()) {
        return result;
    }
    const std::string from = SettingsFilePath(home);
    const std::string to = SettingsFilePath(folder);
    std::error_code error;
    // Anything already at the target, even a directory, stops the move, so an existing settings
    // file is never overwritten.
    if (!std::filesystem::is_regular_file(from, error) || std::filesystem::exists(to, error) ||
        std::filesystem::equivalent(home, folder, error)) {
        return result;
    }
    // A window started in the home folder owns that file right now: it would
    // write it again when it closes. The move waits for a later start.
    CSettingsLock homeLock;
    // Only a lock held elsewhere stops the move; one that is unavailable does not. homeLock stays
    // in scope until the return, so it spans the move.
    if (!homeLock.TryTake(home, CheckHolderText()) && !homeLock.Unavailable()) {
        return result;
    }
    int moveError = 0;
    switch (MoveFileWhole(from, to, moveError)) {
        case FileMove::Moved:
            result.moved = true;
            break;
        // Both files exist now; the next start finds the new one and returns early, so this notice
        // is not repeated.
        case FileMove::MovedOldLeft:
            result.moved = true;
            result.notice = "Tolvane now keeps its settings in " + to +
                            ". They were copied there, but the old file " + from +
                            " could not be removed; it is no longer used.";
            break;
        case FileMove::Failed:
            // EXDEV only says that the folders are on different file systems, so its system text
            // would not explain the failure.
            result.notice = "Tolvane could not move " + from + " to " + to + " (" +
                            (moveError == EXDEV ? "the copy failed" : std::strerror(moveError)) +
                            "). The old file is left in place and not used.";
            break;
    }
    return result;
}
