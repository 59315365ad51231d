// SPDX-License-Identifier: MIT
// A private X server (Xvfb) for one test program, on a display number the
// server picks itself, stopped with the object, in a process group of its
// own that ends with the object or with the test program, however it ends.
#pragma once

#include <sys/types.h>
#include <string>

#include "tests/support/process_group.h"

class XvfbSession {
public:
    // Starts Xvfb and waits (at most timeoutMs) until it reports its display.
    explicit XvfbSession(int timeoutMs = 10000);
    ~XvfbSession();
    XvfbSession(const XvfbSession&) = delete;
    XvfbSession& operator=(const XvfbSession&) = delete;

    bool Running() const { return !m_display.empty(); }
    // ":<n>", or "" when the server did not start; Error() says why.
    const std::string& Display() const { return m_display; }
    const std::string& Error() const { return m_error; }
    // The session's process group, for the other processes of the test's
    // desktop (ProcessGroup::Join in the child).
    pid_t ProcessGroupId() const { return m_group.Id(); }

private:
    ProcessGroup m_group;
    pid_t m_pid = -1;
    std::string m_display;
    std::string m_error;
};
