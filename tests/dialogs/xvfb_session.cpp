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
        _exit(127);
    }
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
        number.append(chunk, static_cast<size_t>(n));
    }
    close(pipeFds[0]);
    if (m_error.empty()) {
        m_display = ":" + number.substr(0, number.find('\n'));
    }
}

XvfbSession::~XvfbSession() {
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
}

int RunTestsOnXvfb(int argc, char** argv, const std::function<int(const XvfbSession&)>& run) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }
    XvfbSession xvfb;
    if (!xvfb.Running()) {
        std::fprintf(stderr, "cannot start Xvfb: %s\n", xvfb.Error().c_str());
        return 1;
    }
    setenv("DISPLAY", xvfb.Display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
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
    std::filesystem::create_directories(path);
    return path;
}

testing::AssertionResult SaveScreenshot(const QImage& image, const std::string& name) {
    const std::string file = (ArtifactsFolder() / name).string();
    if (!image.save(QString::fromStdString(file), "PNG")) {
        return testing::AssertionFailure() << "cannot save " << file;
    }
    std::printf("screenshot: %s\n", file.c_str());
    return testing::AssertionSuccess();
}
