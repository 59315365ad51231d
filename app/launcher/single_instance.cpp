// SPDX-License-Identifier: MIT
#include "app/launcher/single_instance.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

#include "platform/settings_folder.h"

using namespace std::chrono_literals;

namespace {

// A settings file too large to be read: the window opens only to say so.
void RefuseOversizeFile(const std::string& folder, WindowStart& start) {
    struct stat info {};
    const std::string file = SettingsFilePath(folder);
    if (::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<std::uint64_t>(info.st_size) > kMaxSettingsFileSize) {
        start.refusal = "The settings file " + file +
                        " is larger than 8 MiB, which no settings file is. Tolvane does not "
                        "read it and does not start.";
        std::fprintf(stderr, "tolvane: %s\n", start.refusal.c_str());
    }
}

}  // namespace

std::optional<int> ClaimSettingsFolder(WindowStart& start, CSettingsLock& lock) {
    std::error_code error;
    const std::string folder = start.settingsFolder.empty()
                                   ? std::filesystem::current_path(error).string()
                                   : start.settingsFolder;
    if (folder.empty()) {
        return std::nullopt;  // the window reports the unreadable working directory
    }
    const std::string socket = RaiseSocketPath(CanonicalFolder(folder));
    const std::string holderText = WindowHolderText(socket);
    const auto startTime = std::chrono::steady_clock::now();
    const auto deadline = startTime + LockWaitBound();
    // A window answers within a few seconds of taking the lock, once its
    // module has loaded; one that does not by then will not.
    const auto windowDeadline =
        startTime + std::min<std::chrono::milliseconds>(LockWaitBound(), 30s);
    // A launcher's activation token, handed on to the window that comes to
    // the front instead of this one: on Wayland only a token lets it take
    // the focus.
    const char* tokenText = std::getenv("XDG_ACTIVATION_TOKEN");
    const std::string token = tokenText != nullptr ? tokenText : "";
    bool told = false;
    for (;;) {
        if (lock.TryTake(folder, holderText)) {
            start.raiseSocket = socket;
            RefuseOversizeFile(folder, start);
            return std::nullopt;
        }
        if (lock.Unavailable()) {
            RefuseOversizeFile(folder, start);
            return std::nullopt;  // nothing can be saved there: no lock is needed
        }
        if (lock.Refused()) {
            // Never unlocked: the window opens only to say why it does not.
            start.refusal =
                "Tolvane cannot open the settings in " + folder + ": " + lock.Problem() + ".";
            std::fprintf(stderr, "tolvane: %s\n", start.refusal.c_str());
            return std::nullopt;
        }
        // A window that has only just taken the lock may not listen yet, and
        // one that is closing lets go of the folder soon: it is asked again
        // until the bound.
        const bool window = lock.Holder() == LockHolder::Window;
        if (window && !lock.RaiseSocket().empty() &&
            AskWindowToRaise(lock.RaiseSocket(), 5s, token)) {
            return 0;
        }
        // A holder that could not say who it is may still be a window on
        // this folder, listening where this start would listen.
        if (!window && !socket.empty() && AskWindowToRaise(socket, 5s, token)) {
            return 0;
        }
        if (window &&
            (lock.RaiseSocket().empty() || std::chrono::steady_clock::now() >= windowDeadline)) {
            std::fprintf(stderr,
                         "tolvane: a Tolvane window has the settings in %s open already and "
                         "cannot be brought to the front\n",
                         folder.c_str());
            return 2;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            std::fprintf(stderr,
                         "tolvane: another Tolvane still has the settings in %s open; "
                         "try again later\n",
                         folder.c_str());
            return 2;
        }
        if (!told && lock.Holder() == LockHolder::Check) {
            std::fprintf(stderr, "tolvane: waiting for a check run on the settings in %s\n",
                         folder.c_str());
            told = true;
        }
        std::this_thread::sleep_for(50ms);
    }
}
