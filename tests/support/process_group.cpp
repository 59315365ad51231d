// SPDX-License-Identifier: MIT
#include "tests/support/process_group.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace {

// The guardian, in the child of fork(): only async-signal-safe calls, as the
// test program has threads. It keeps no descriptor of the test program's
// but the pipe, so it holds no socket or file open on its behalf.
[[noreturn]] void Guard(int lifeline) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGTERM, &ignore, nullptr);
    sigaction(SIGINT, &ignore, nullptr);
    setpgid(0, 0);
    if (lifeline != STDIN_FILENO) {
        dup2(lifeline, STDIN_FILENO);
    }
    if (syscall(SYS_close_range, 3u, ~0u, 0u) != 0) {
        for (int fd = 3; fd < 1024; ++fd) {
            close(fd);
        }
    }
    // Nobody writes to the pipe: the read ends once the test program has.
    for (;;) {
        char byte;
        const ssize_t n = read(STDIN_FILENO, &byte, 1);
        if (n == 0 || (n < 0 && errno != EINTR)) {
            break;
        }
    }
    kill(0, SIGTERM);
    const timespec grace{0, 500'000'000};
    nanosleep(&grace, nullptr);
    kill(0, SIGKILL);
    _exit(0);
}

}  // namespace

ProcessGroup::ProcessGroup() {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        return;
    }
    const pid_t guardian = fork();
    if (guardian == 0) {
        close(pipeFds[1]);
        Guard(pipeFds[0]);
    }
    close(pipeFds[0]);
    if (guardian < 0) {
        close(pipeFds[1]);
        return;
    }
    // Made the group's leader from both sides, so that the group exists
    // before the first member joins, whichever runs first.
    setpgid(guardian, guardian);
    m_leader = guardian;
    m_lifeline = pipeFds[1];
}

ProcessGroup::~ProcessGroup() {
    if (m_leader <= 0) {
        return;
    }
    kill(-m_leader, SIGKILL);
    close(m_lifeline);
    int status = 0;
    while (waitpid(m_leader, &status, 0) < 0 && errno == EINTR) {
    }
}

void ProcessGroup::Join(pid_t id) {
    if (id > 0) {
        setpgid(0, id);
    }
}
