// SPDX-License-Identifier: MIT
// A private X server (Xvfb) for one test program, on a display number the
// server picks itself, stopped with the object, in a process group of its
// own that ends with the object or with the test program, however it ends;
// and what the test programs on it share: their main() and the screenshots
// they save as test artefacts.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <QImage>
#include <filesystem>
#include <functional>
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

    // Starts the openbox window manager on the server, in the session's
    // group, and returns once it has put a window of another program on the
    // screen (it names its supporting window before it is ready to). An
    // openbox that has not come up in time is ended and started again,
    // three times at most. False, with Error() saying so, when it never
    // came up.
    bool StartWindowManager();

private:
    pid_t Spawn(const char* const* arguments) const;
    ProcessGroup m_group;
    pid_t m_pid = -1;
    pid_t m_windowManager = -1;
    std::string m_display;
    std::string m_error;
};

// The body of main() for a test program on a private X server. Listing the
// tests needs no display; otherwise it starts Xvfb (and, with
// windowManager, openbox, before the application exists), points Qt's xcb
// platform at it, makes the application and returns what run returns (by
// default RUN_ALL_TESTS()), or 1 when the desktop does not start. The
// application ends before the server.
int RunTestsOnXvfb(int argc, char** argv,
                   const std::function<int(const XvfbSession&)>& run = nullptr,
                   bool windowManager = false);

// The test artefacts folder (TOLVANE_TEST_ARTIFACTS, else the working
// folder), made when it is missing.
std::filesystem::path ArtifactsFolder();

// Saves image as the PNG name in the artefacts folder and prints where;
// fails, naming the file, when it cannot be written.
testing::AssertionResult SaveScreenshot(const QImage& image, const std::string& name);
