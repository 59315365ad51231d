// SPDX-License-Identifier: MIT
#include "tests/check/program_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string_view>

#include "tests/support/temp_dir.h"

// Starts the built program in a forked child with a prepared argument list and environment, waits
// for it to end, and returns its exit status together with what it wrote. Both output streams go
// through files rather than pipes, so the parent can simply wait and no full pipe can stall the
// child.
ProgramRun RunTolvane(const std::filesystem::path& folder, std::vector<std::string> arguments,
                      std::vector<std::string> extra) {
    // Both files lie beside folder, not in it, so a test that lists folder afterwards does not
    // find them there.
    const std::string outPath = folder.string() + ".out";
    const std::string errPath = folder.string() + ".err";
    // Made before the fork: the child of a process with threads may only
    // make async-signal-safe calls.
    std::string path = "PATH=" + folder.string();
    std::vector<char*> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string_view text(*variable);
        if (!text.starts_with("DISPLAY=") && !text.starts_with("WAYLAND_DISPLAY=") &&
            !text.starts_with("PATH=")) {
            environment.push_back(*variable);
        }
    }
    environment.push_back(path.data());
    for (std::string& variable : extra) {
        environment.push_back(variable.data());
    }
    environment.push_back(nullptr);
    std::string program = TOLVANE_PROGRAM;
    std::vector<char*> argv = {program.data()};
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0 ||
            chdir(folder.c_str()) != 0) {
            _exit(127);
        }
        // A pending alarm survives execve. If SIGALRM then kills the program, WIFEXITED is false
        // and exitCode keeps its -1, whereas a failed setup or execve shows as 127.
        alarm(60);
        execve(argv[0], argv.data(), environment.data());
        _exit(127);
    }
    ProgramRun run;
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
        run.exitCode = WEXITSTATUS(status);
    }
    run.out = TempDir::Read(outPath);
    run.err = TempDir::Read(errPath);
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    return run;
}
