// SPDX-License-Identifier: MIT
#include "tests/dialogs/xvfb_session.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Runs a test program against a private X server and, when asked, a window manager, both as child
// processes. The constructor forks Xvfb and reads its display number from a pipe; a failure leaves
// m_display empty and the reason in m_error. StartWindowManager needs that display and also
// DISPLAY in the environment, which its children inherit, so RunTestsOnXvfb sets the variable
// between the two steps. The destructor stops and reaps the processes still recorded.
XvfbSession::XvfbSession(int timeoutMs) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        m_error = "pipe failed";
        return;
    }
    m_pid = fork();
    if (m_pid == 0) {
        ProcessGroup::Join(m_group.Id());
        close(pipeFds[0]);
        const std::string fd = std::to_string(pipeFds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten",
               "tcp", "-noreset", static_cast<char*>(nullptr));
        // _exit skips the exit handlers and stdio buffers copied from the parent, which exit would
        // run and flush a second time.
        _exit(127);
    }
    // While the parent held a write end, read could never report end of file, which is how a
    // server that dies early is noticed before the deadline.
    close(pipeFds[1]);
    if (m_pid < 0) {
        close(pipeFds[0]);
        m_error = "fork failed";
        return;
    }
    // Xvfb writes the display number and a line feed once it accepts clients.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (number.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{pipeFds[0], POLLIN, 0};
        // The budget is tested first because poll takes a negative timeout as no limit.
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            m_error = "Xvfb reported no display in time";
            break;
        }
        char chunk[16];
        const ssize_t n = read(pipeFds[0], chunk, sizeof chunk);
        if (n <= 0) {
            m_error = "Xvfb ended before it reported a display (is it installed?)";
            break;
        }
        // The number may come in pieces: "1" and then "2\n" make "12\n", which becomes ":12"
        // below.
        number.append(chunk, static_cast<size_t>(n));
    }
    close(pipeFds[0]);
    if (m_error.empty()) {
        m_display = ":" + number.substr(0, number.find('\n'));
    }
}

XvfbSession::~XvfbSession() {
    // The window manager goes first, while its server still runs. A pid of -1 must be skipped,
    // since kill would take it as every process it may signal.
    for (const pid_t pid : {m_windowManager, m_pid}) {
        if (pid > 0) {
            kill(pid, SIGTERM);
            int status = 0;
            waitpid(pid, &status, 0);
        }
    }
}

// Runs arguments on the display that DISPLAY names, in the session's group.
pid_t XvfbSession::Spawn(const char* const* arguments) const {
    const pid_t pid = fork();
    if (pid == 0) {
        ProcessGroup::Join(m_group.Id());
        // The list must end with a null pointer. A failed exec is not reported to the caller, who
        // still gets a valid pid.
        execvp(arguments[0], const_cast<char* const*>(arguments));
        _exit(127);
    }
    return pid;
}

namespace {

// What a command prints, run to its end.
std::string Output(const std::string& command) {
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[512];
        size_t n = 0;
        while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) {
            text.append(chunk, n);
        }
        pclose(pipe);
    }
    return text;
}

// The condition is tested before the clock, so it runs at least once and a change during the last
// sleep still counts.
bool PollFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        usleep(20000);
    }
    return true;
}

}  // namespace

bool XvfbSession::StartWindowManager() {
    const std::string clients = "DISPLAY=" + m_display + " xprop -root _NET_CLIENT_LIST";
    // Any listed window counts, not just the probe, so this has to run before the program opens
    // windows of its own.
    const auto managesAWindow = [&] { return Output(clients).find("# 0x") != std::string::npos; };
    for (int attempt = 0; attempt < 3; ++attempt) {
        const char* const manager[] = {"openbox", "--sm-disable", nullptr};
        m_windowManager = Spawn(manager);
        // A small window of another program: once openbox lists it among the
        // windows it manages, it handles new windows as they come. One
        // mapped while openbox is still starting can be passed over for
        // good, so a probe that is not managed soon makes way for another.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            const char* const probe[] = {"xmessage", "-geometry", "+0+0", "probe", nullptr};
            const pid_t probePid = Spawn(probe);
            const bool up = PollFor(managesAWindow, std::chrono::seconds(2));
            if (probePid > 0) {
                kill(probePid, SIGTERM);
                int status = 0;
                waitpid(probePid, &status, 0);
            }
            if (up) {
                // The probe has ended, but its entry may linger; waiting lets the tests begin with
                // an empty list.
                if (PollFor([&] { return !managesAWindow(); }, std::chrono::seconds(5))) {
                    return true;
                }
                m_error = "openbox still lists the probe window it was shown";
                return false;
            }
        }
        if (m_windowManager > 0) {
            // SIGKILL cannot be ignored, so the wait below does not hang on a stuck openbox.
            kill(m_windowManager, SIGKILL);
            int status = 0;
            waitpid(m_windowManager, &status, 0);
            // Keeps the destructor from signalling a reaped pid that another process may have by
            // then.
            m_windowManager = -1;
        }
    }
    m_error = "openbox did not come up";
    return false;
}

int RunTestsOnXvfb(int argc, char** argv, const std::function<int(const XvfbSession&)>& run,
                   bool windowManager) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }
    XvfbSession xvfb;
    if (!xvfb.Running()) {
        std::fprintf(stderr, "cannot start Xvfb: %s\n", xvfb.Error().c_str());
        return 1;
    }
    // Replaces an inherited DISPLAY, so windows do not open on the user's desktop.
    setenv("DISPLAY", xvfb.Display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // Up before the application connects, as on a desktop.
    if (windowManager && !xvfb.StartWindowManager()) {
        std::fprintf(stderr, "%s\n", xvfb.Error().c_str());
        return 1;
    }
    int result = 0;
    {
        QApplication app(argc, argv);
        result = run ? run(xvfb) : RUN_ALL_TESTS();
    }
    return result;
}

std::filesystem::path ArtifactsFolder() {
    const char* folder = std::getenv("TOLVANE_TEST_ARTIFACTS");
    std::filesystem::path path = folder != nullptr ? folder : ".";
    // An existing folder is fine; a failure to create one throws.
    std::filesystem::create_directories(path);
    return path;
}

testing::AssertionResult SaveScreenshot(const QImage& image, const std::string& name) {
    const std::string file = (ArtifactsFolder() / name).string();
    // The format is PNG whatever suffix the name has.
    if (!image.save(QString::fromStdString(file), "PNG")) {
        return testing::AssertionFailure() << "cannot save " << file;
    }
    std::printf("screenshot: %s\n", file.c_str());
    return testing::AssertionSuccess();
}
