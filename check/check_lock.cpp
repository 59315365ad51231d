// SPDX-License-Identifier: MIT
#include "check/check_lock.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

// Decides whether a check run may go on with a settings folder. The lock is tried once; if another
// check run holds it, a notice goes to err and the attempt is repeated within a bound read from
// the environment. The holder seen last picks the closing message. A true result does not prove
// that the lock is held.
std::chrono::milliseconds WaitBound() {
    if (const char* text = std::getenv("TOLVANE_LOCK_WAIT_MS"); text != nullptr && *text) {
        char* end = nullptr;
        const long long value = std::strtoll(text, &end, 10);
        // The whole text must be a number: "500" gives 500 ms and "0" is accepted, but "5s" or
        // "-1" falls through to two minutes.
        if (*end == '\0' && value >= 0) {
            return std::chrono::milliseconds(value);
        }
    }
    return std::chrono::minutes(2);
}

}  // namespace

bool TakeCheckLock(const std::string& settingsFolder, CSettingsLock& lock, std::FILE* err) {
    std::error_code error;
    const std::string folder =
        settingsFolder.empty() ? std::filesystem::current_path(error).string() : settingsFolder;
    if (folder.empty()) {
        return true;  // the engine reports the unreadable working directory
    }
    const std::string file = (std::filesystem::path(folder) / "Tolvane.ini").string();
    if (lock.TryTake(folder, CheckHolderText()) || lock.Unavailable()) {
        return true;
    }
    if (lock.Holder() == LockHolder::Check) {
        std::fprintf(err, "tolvane: waiting for another check run on %s\n", file.c_str());
        std::fflush(err);
        if (TakeWithin(lock, folder, CheckHolderText(), WaitBound(),
                       [&] { return lock.Holder() == LockHolder::Window; })) {
            return true;
        }
    }
    // Asked again after the wait, since a window may have taken the folder meanwhile.
    if (lock.Holder() == LockHolder::Window) {
        std::fprintf(err, "tolvane: a Tolvane window has %s open and owns it; nothing checked\n",
                     file.c_str());
    } else {
        std::fprintf(err, "tolvane: another check run still has %s open; nothing checked\n",
                     file.c_str());
    }
    return false;
}
