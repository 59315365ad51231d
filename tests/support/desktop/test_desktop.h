// SPDX-License-Identifier: MIT
// A desktop of one test's own: an X server (Xvfb) on a display number it
// picks itself, and on request the openbox window manager, a trayer
// notification area at the bottom right and a D-Bus session bus, all
// started here and stopped with the object, last started first.
//
// Every process it starts, and every process those start, is in one
// process group of the desktop's own, killed by its id when the desktop
// goes, and also when the test program dies before it gets that far
// (tests/support/process_group.h). The processes are started with
// posix_spawn, which is safe in a program that already runs threads.
//
// A window manager counts as up once it manages a window of another
// client: openbox names its supporting window before it is ready, and a
// window mapped in between is passed over for good. So a probe window is
// mapped, and replaced when it is not managed soon; an openbox that
// manages none is replaced in turn. The tray counts as up once it owns the
// tray selection and openbox manages its panel. Each of these is counted
// (waits.h): a test's output says how many tries a desktop needed.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/desktop/x_display.h"
#include "tests/support/process_group.h"

class TestDesktop {
public:
    // Starts Xvfb with a screen of width x height and waits, at most
    // timeoutMs (scaled), until it takes clients.
    TestDesktop(int width, int height, int timeoutMs = 10000);
    ~TestDesktop();
    TestDesktop(const TestDesktop&) = delete;
    TestDesktop& operator=(const TestDesktop&) = delete;

    bool Running() const { return !m_display.empty(); }
    // ":<n>", or "" when the server did not start; Error() says why.
    const std::string& Display() const { return m_display; }
    // Empty while every part asked for is up; otherwise what failed and
    // what was seen.
    const std::string& Error() const { return m_error; }
    pid_t ProcessGroupId() const { return m_group.Id(); }
    // The desktop's own connection to its server.
    XDisplay& X() { return m_x; }

    // A variable of the environment of the desktop's own programs (the
    // window manager, the tray, the tools a test runs), besides DISPLAY.
    void SetToolVariable(const std::string& name, const std::string& value);
    // The environment the desktop's own programs get, as "NAME=value".
    std::vector<std::string> ToolEnvironment() const;

    // Starts openbox and returns once it manages a probe window. False,
    // with Error() saying what was seen, when it never did.
    bool StartWindowManager();
    // Starts trayer and returns once its panel is managed and it owns the
    // tray selection. False, with Error(), when it never was.
    bool StartTray();
    // Ends the tray's host, as when a panel goes away.
    void StopTray();
    // Starts a session bus listening on socket; false when the socket
    // does not appear.
    bool StartSessionBus(const std::string& socket);

    // Where what program prints goes: a log per program and display in
    // the test artefacts folder (TOLVANE_TEST_ARTIFACTS, else /tmp).
    std::string LogPath(const std::string& program) const;

private:
    struct Part {
        std::string program;
        pid_t pid;
    };
    // Starts one of the desktop's own programs in its group, what it
    // prints going to its log; -1 when it could not be started.
    pid_t Spawn(const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment, int keepFd = -1);
    void Stop(pid_t pid, int signal);
    bool StartServer(int width, int height, int timeoutMs);
    ProcessGroup m_group;
    XDisplay m_x;
    std::string m_display;
    std::string m_error;
    std::map<std::string, std::string> m_toolVariables;
    std::vector<Part> m_parts;  // in start order
};
