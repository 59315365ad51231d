// SPDX-License-Identifier: MIT
// One user of a settings folder at a time. A window or a check run holds an
// exclusive lock on a small file beside the settings file for as long as it
// may write the settings file: beside the file really written, so a
// Tolvane.ini that is a symbolic link is locked in its target's folder. The
// lock is an flock(2) lock, so the kernel drops it when the process ends in
// any way (a crash, kill -9): there is never a stale lock to clear. The file
// names what holds it: a window names the local socket it listens on for
// "raise" requests. In a folder where the lock file cannot be made for want
// of rights, while the settings file itself may still be written in place,
// the lock is taken on the settings file instead; who holds it is then not
// known.
//
// Where the file system does not support flock, the lock file is made with
// an exclusive create instead and names its holder's process id and start
// time; such a file is free only once that process is gone. Where no lock
// of either kind can be had (something other than a regular file at the
// lock file's path, no flock and no room for a lock file), the lock is
// refused, with the reason: nobody may then write the settings.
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

    // The lock file of a folder: beside the settings file really written.
    static std::string LockPath(const std::string& folder);

    // Tries once, without waiting. On success the lock is held and the file
    // says holderText; otherwise IsHeld() is false and Holder() / RaiseSocket()
    // tell who has it (Check when it is not known). When neither the lock
    // file nor Tolvane.ini can be opened (a missing folder, a read-only one
    // without a settings file), Unavailable() is true: nobody can save
    // there, so nobody is kept out. When the lock cannot be had although
    // the settings could be written, Refused() is true and Problem() says
    // why in a sentence; the caller must not go on.
    bool TryTake(const std::string& folder, const std::string& holderText);

    bool IsHeld() const { return m_fd >= 0; }
    bool Unavailable() const { return m_unavailable; }
    bool Refused() const { return !m_problem.empty(); }
    const std::string& Problem() const { return m_problem; }
    LockHolder Holder() const { return m_holder; }
    const std::string& RaiseSocket() const { return m_raiseSocket; }

    // Lets the lock go now (the destructor does it otherwise).
    void Release();

private:
    bool TakeOnSettingsFile(const std::string& settingsFile);
    // The lock file is open as fd and flock cannot be used on it; created
    // says whether this call made it.
    bool TakeExclusive(int fd, bool created, const std::string& holderText, bool& retry);
    void Refuse(std::string problem);
    void ReadHolder();

    int m_fd = -1;
    std::string m_path;
    bool m_onSettingsFile = false;  // the lock is on Tolvane.ini, which stays
    bool m_exclusive = false;       // held by exclusive create, not by flock
    bool m_unavailable = false;
    std::string m_problem;
    LockHolder m_holder = LockHolder::None;
    std::string m_raiseSocket;
};

// Replaces flock(2) for the locks taken from now on (a test makes it fail as
// on a file system without it); null restores it.
using LockCall = int (*)(int fd, int operation);
TOLVANE_CORE_API void SetSettingsLockCall(LockCall call);

// The text a window's lock file holds, and the text of a check run's.
TOLVANE_CORE_API std::string WindowHolderText(const std::string& raiseSocket);
std::string CheckHolderText();

// Tries to take the lock until it is taken, stop() says to give up, bound
// passes, or the lock is refused; polls every few tens of milliseconds.
// Returns whether the lock is held (or Unavailable()).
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

// Asks the window listening on socketPath to come to the front, with this
// start's activation token where it has one (platform/raise_request.h).
// True when it answered that it did, within timeout; false also when it
// answered that it is closing.
TOLVANE_CORE_API bool AskWindowToRaise(const std::string& socketPath,
                                       std::chrono::milliseconds timeout,
                                       const std::string& activationToken = {});

// The request and the answer on the raise socket, one line each.
inline constexpr const char kRaiseRequest[] = "raise\n";
inline constexpr const char kRaiseAnswer[] = "raised\n";
inline constexpr const char kClosingAnswer[] = "closing\n";
