// SPDX-License-Identifier: MIT
// One headless browser process and its DevTools pipe. The browser runs in a
// process group of its own, with a private profile folder (mode 0700, in
// the temporary folder) as its home, and reads the protocol's commands on
// its file descriptor 3 and writes replies and events on 4, each message
// one JSON text ended by a NUL byte. No port is opened. End() ends the whole
// group and removes the folder; the destructor does so too.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <string>

class CBrowserProcess {
public:
    using Clock = std::chrono::steady_clock;

    CBrowserProcess() = default;
    ~CBrowserProcess() { End(false); }
    CBrowserProcess(const CBrowserProcess&) = delete;
    CBrowserProcess& operator=(const CBrowserProcess&) = delete;

    // Starts executable. False, with the line that says why, when the
    // folder, the pipes or the process cannot be made. The CA file that
    // CURL_CA_BUNDLE names is made trusted in the profile first (with NSS's
    // certutil), so pages are checked against it as the fetcher checks.
    bool Start(const std::string& executable, std::string& error);
    bool Running() const { return m_pid > 0; }

    // Writes one message and its NUL; false when the browser no longer
    // reads, or the deadline passed.
    bool Send(const std::string& message, Clock::time_point deadline);

    enum class ReadResult { kMessage, kTimeout, kCancelled, kEnded, kTooLong };
    // The next message, waiting at most until deadline; cancel is looked at
    // at least every 100 ms. A message longer than maxBytes is kTooLong.
    ReadResult Read(std::string& message, Clock::time_point deadline,
                    const std::atomic<bool>* cancel, std::size_t maxBytes);

    // Ends the browser and everything it started, and removes the profile.
    // Gently: the pipe is closed first and the browser given a moment to
    // close itself; otherwise (a cancel) the group is killed at once.
    void End(bool gently);

    // The process group; -1 when no browser runs.
    pid_t Group() const { return m_pid; }

private:
    bool ImportCaBundle(std::string& error);

    pid_t m_pid = -1;
    int m_pidFd = -1;  // readable once the browser has ended
    int m_toBrowser = -1;
    int m_fromBrowser = -1;
    std::string m_profile;  // the private folder; empty when none
    std::string m_pending;  // bytes read after the last whole message
};
