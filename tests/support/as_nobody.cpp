// SPDX-License-Identifier: MIT
#include "tests/support/as_nobody.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

// The child exits with this when it could not take the unprivileged identity.
constexpr int kCouldNotDrop = 125;
// The child is killed by an alarm should it ever hang, so every wait is bounded.
constexpr unsigned kChildAlarmSeconds = 60;

struct Identity {
    uid_t uid;
    gid_t gid;
};

Identity Unprivileged() {
    if (geteuid() != 0) {
        return {geteuid(), getegid()};
    }
    // Looked up before any fork: the lookup is not safe in the child of a
    // process with threads. 65534 is "nobody" where the database lacks it.
    const passwd* nobody = getpwnam("nobody");
    return nobody != nullptr ? Identity{nobody->pw_uid, nobody->pw_gid} : Identity{65534, 65534};
}

// In the child: takes the identity, or exits.
void DropTo(const Identity& identity) {
    if (geteuid() == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(identity.gid) != 0 || setuid(identity.uid) != 0) {
            _exit(kCouldNotDrop);
        }
    }
    // The drop must not be undoable.
    if (identity.uid != 0 && (setuid(0) == 0 || geteuid() == 0)) {
        _exit(kCouldNotDrop);
    }
}

// Forks; the child sends standard output and error into a pipe, takes the
// identity and runs child(); the parent collects the output and the status.
ChildRun RunInChild(const std::function<void()>& child) {
    const Identity identity = Unprivileged();
    ChildRun run;
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        return run;
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        dup2(pipeEnds[1], STDERR_FILENO);
        alarm(kChildAlarmSeconds);
        DropTo(identity);
        child();
        _exit(127);
    }
    close(pipeEnds[1]);
    if (pid < 0) {
        close(pipeEnds[0]);
        return run;
    }
    char chunk[4096];
    for (;;) {
        const ssize_t n = read(pipeEnds[0], chunk, sizeof chunk);
        if (n > 0) {
            run.output.append(chunk, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(pipeEnds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) != kCouldNotDrop) {
        run.exitCode = WEXITSTATUS(status);
    }
    return run;
}

}  // namespace

uid_t UnprivilegedUid() {
    return Unprivileged().uid;
}

gid_t UnprivilegedGid() {
    return Unprivileged().gid;
}

ChildRun RunAsNobody(const std::function<int()>& body) {
    return RunInChild([&] {
        const int code = body();
        std::fflush(nullptr);
        _exit(code);
    });
}

ChildRun RunCommandAsNobody(const std::vector<std::string>& argv,
                            const std::filesystem::path& folder) {
    // Made before the fork: the child of a process with threads may only make
    // async-signal-safe calls.
    std::vector<char*> arguments;
    for (const std::string& argument : argv) {
        arguments.push_back(const_cast<char*>(argument.c_str()));
    }
    arguments.push_back(nullptr);
    const std::string where = folder.string();
    return RunInChild([&] {
        if (chdir(where.c_str()) == 0) {
            execv(arguments[0], arguments.data());
        }
        _exit(127);
    });
}

void OpenToEveryone(const std::filesystem::path& folder) {
    std::filesystem::permissions(
        folder,
        std::filesystem::perms::others_read | std::filesystem::perms::others_exec |
            std::filesystem::perms::group_read | std::filesystem::perms::group_exec,
        std::filesystem::perm_options::add);
}
