// SPDX-License-Identifier: MIT
// One user of a settings folder at a time. A window or a check run holds an
// exclusive lock on a small file beside Tolvane.ini for as long as it may
// write the settings file. The lock is an flock(2) lock, so the kernel drops
// it when the process ends in any way (a crash, kill -9): there is never a
// stale lock to clear. The file names what holds it: a window names the
// local socket it listens on for "raise" requests. In a folder where the
// lock file cannot be made for want of rights, while Tolvane.ini itself may
// still be written in place, the lock is taken on Tolvane.ini instead; who
// holds it is then not known.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "platform/core_api.h"

// What holds a settings folder's lock.
enum class LockHolder {
    None,    // nobody: the lock was taken
    Window,  // a window, reachable through RaiseSocket
    Check,   // a check run, or a window that has not yet said so
};

class TOLVANE_CORE_API CSettingsLock {
public:
    CSettingsLock() = default;
    ~CSettingsLock();
    CSettingsLock(CSettingsLock&& other) noexcept;
    CSettingsLock& operator=(CSettingsLock&& other) noexcept;
    CSettingsLock(const CSettingsLock&) = delete;
    CSettingsLock& operator=(const CSettingsLock&) = delete;

    // The lock file of a folder.
    static std::string LockPath(const std::string& folder);

    // Tries once, without waiting. On success the lock is held and the file
    // says holderText; otherwise IsHeld() is false and Holder() / RaiseSocket()
    // tell who has it (Check when it is not known). When neither the lock
    // file nor Tolvane.ini can be opened (a missing folder, a read-only one
    // without a settings file), Unavailable() is true: nobody can save
    // there, so nobody is kept out.
    bool TryTake(const std::string& folder, const std::string& holderText);

    bool IsHeld() const { return m_fd >= 0; }
    bool Unavailable() const { return m_unavailable; }
    LockHolder Holder() const { return m_holder; }
    const std::string& RaiseSocket() const { return m_raiseSocket; }

    // Lets the lock go now (the destructor does it otherwise).
    void Release();

private:
    bool TakeOnSettingsFile(const std::string& folder);

    int m_fd = -1;
    std::string m_path;
    bool m_onSettingsFile = false;  // the lock is on Tolvane.ini, which stays
    bool m_unavailable = false;
    LockHolder m_holder = LockHolder::None;
    std::string m_raiseSocket;
};

// The text a window's lock file holds, and the text of a check run's.
TOLVANE_CORE_API std::string WindowHolderText(const std::string& raiseSocket);
std::string CheckHolderText();

// Tries to take the lock until it is taken, stop() says to give up, or
// bound passes; polls every few tens of milliseconds. Returns whether the
// lock is held (or Unavailable()).
bool TakeWithin(CSettingsLock& lock, const std::string& folder, const std::string& holderText,
                std::chrono::milliseconds bound, const std::function<bool()>& stop = {});

// How long a start waits for another holder of the lock: two minutes, or
// TOLVANE_LOCK_WAIT_MS milliseconds when that is set to a whole number.
TOLVANE_CORE_API std::chrono::milliseconds LockWaitBound();

// The folder's canonical path (symbolic links, "." and ".." resolved), or
// the absolute path when it cannot be resolved.
TOLVANE_CORE_API std::string CanonicalFolder(const std::string& folder);

// Where the window of a folder listens for raise requests: a socket in the
// user's runtime folder ($XDG_RUNTIME_DIR, or a private folder in /tmp),
// named after the folder's canonical path. Empty when no such place can be
// made or the path would be too long for a local socket.
TOLVANE_CORE_API std::string RaiseSocketPath(const std::string& canonicalFolder);

// Asks the window listening on socketPath to come to the front. True when
// it answered that it did, within timeout; false also when it answered that
// it is closing.
TOLVANE_CORE_API bool AskWindowToRaise(const std::string& socketPath,
                                       std::chrono::milliseconds timeout);

// The request and the answer on the raise socket, one line each.
inline constexpr const char kRaiseRequest[] = "raise\n";
inline constexpr const char kRaiseAnswer[] = "raised\n";
inline constexpr const char kClosingAnswer[] = "closing\n";
