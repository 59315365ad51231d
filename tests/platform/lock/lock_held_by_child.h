// SPDX-License-Identifier: MIT
// The settings lock held by another process: a child that takes the lock on
// a folder and keeps it until it is killed. The child is killed with the
// object at the latest, so that it never outlives the test.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/settings_lock.h"

class LockHeldByChild {
public:
    // Forks the child, which takes the lock on folder as holderText, and
    // waits until it says whether it took it.
    LockHeldByChild(const std::string& folder, const std::string& holderText) {
        int ready[2];
        if (pipe(ready) != 0) {
            return;
        }
        m_pid = fork();
        if (m_pid == 0) {
            CSettingsLock held;
            const char taken = held.TryTake(folder, holderText) ? 'y' : 'n';
            if (write(ready[1], &taken, 1) != 1) {
                _exit(1);
            }
            pause();
            _exit(0);
        }
        close(ready[1]);
        if (m_pid > 0 && read(ready[0], &m_taken, 1) != 1) {
            m_taken = 0;
        }
        close(ready[0]);
    }
    ~LockHeldByChild() { Kill(); }
    LockHeldByChild(const LockHeldByChild&) = delete;
    LockHeldByChild& operator=(const LockHeldByChild&) = delete;

    // 'y' when the child took the lock, 'n' when it did not, 0 when it did
    // not start or did not say.
    char Taken() const { return m_taken; }
    // Kills the child with SIGKILL; true when it was running and has been
    // reaped.
    bool Kill() {
        if (m_pid <= 0) {
            return false;
        }
        kill(m_pid, SIGKILL);
        int status = 0;
        const bool reaped = waitpid(m_pid, &status, 0) == m_pid;
        m_pid = -1;
        return reaped;
    }

private:
    pid_t m_pid = -1;
    char m_taken = 0;
};
