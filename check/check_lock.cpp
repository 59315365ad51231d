// SPDX-License-Identifier: MIT
#include "check/check_lock.h"

#include <chrono>
#include <filesystem>
#include <system_error>

#include "platform/settings_folder.h"

// Decides whether a check run may go on: it tries the folder's lock once, waits only when another
// check run holds it, and otherwise prints the reason and returns false. The caller owns the lock
// object, so a lock taken here outlasts the call.
bool TakeCheckLock(const std::string& settingsFolder, CSettingsLock& lock, std::FILE* err) {
    std::error_code error;
    const std::string folder =
        settingsFolder.empty() ? std::filesystem::current_path(error).string() : settingsFolder;
    if (folder.empty()) {
        return true;  // the engine reports the unreadable working directory
    }
    const std::string file = SettingsFilePath(folder);
    if (lock.TryTake(folder, CheckHolderText()) || lock.Unavailable()) {
        return true;
    }
    if (lock.Holder() == LockHolder::Check) {
        std::fprintf(err, "tolvane: waiting for another check run on %s\n", file.c_str());
        std::fflush(err);
        // The callback ends the wait early once a window has become the holder.
        if (TakeWithin(lock, folder, CheckHolderText(), LockWaitBound(),
                       [&] { return lock.Holder() == LockHolder::Window; })) {
            return true;
        }
    }
    // The state is read anew after the wait, so a window that took the lock meanwhile gets the
    // window message.
    if (lock.Refused()) {
        // Never run unlocked: a window could be writing the file meanwhile.
        std::fprintf(err, "tolvane: %s; nothing checked\n", lock.Problem().c_str());
    } else if (lock.Holder() == LockHolder::Window) {
        std::fprintf(err, "tolvane: a Tolvane window has %s open and owns it; nothing checked\n",
                     file.c_str());
    } else {
        std::fprintf(err, "tolvane: another check run still has %s open; nothing checked\n",
                     file.c_str());
    }
    return false;
}
