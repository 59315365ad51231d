// SPDX-License-Identifier: MIT
#include "tests/dialogs/xvfb_session.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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
