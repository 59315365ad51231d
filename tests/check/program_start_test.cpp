// SPDX-License-Identifier: MIT
// The built program's window start on a settings folder that someone holds:
// it ends before the window module is opened, and says why.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/settings_lock.h"
#include "tests/support/temp_dir.h"

namespace {

struct Start {
    int exitCode = -1;
    std::string err;
};

// Runs the program without a display in folder, with the wait bound 0.
Start RunProgram(const TempDir& folder) {
    int errPipe[2];
    if (pipe(errPipe) != 0) {
        return {};
    }
    char program[] = TOLVANE_PROGRAM;
    char* arguments[] = {program, nullptr};
    const pid_t child = fork();
    if (child == 0) {
        if (dup2(errPipe[1], STDERR_FILENO) < 0 || chdir(folder.Path().c_str()) != 0) {
            _exit(127);
        }
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("QT_QPA_PLATFORM");
        setenv("TOLVANE_LOCK_WAIT_MS", "0", 1);
        setenv("PATH", folder.Path().c_str(), 1);  // a folder holding no program
        alarm(60);
        execv(program, arguments);
        _exit(127);
    }
    close(errPipe[1]);
    Start start;
    char buffer[256];
    ssize_t count = 0;
    while ((count = read(errPipe[0], buffer, sizeof buffer)) > 0) {
        start.err.append(buffer, static_cast<size_t>(count));
    }
    close(errPipe[0]);
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
        start.exitCode = WEXITSTATUS(status);
    }
    return start;
}

TEST(ProgramStartTest, AHeldFolderEndsTheStartWithAReason) {
    TempDir folder;
    folder.Write("Tolvane.ini", "[Settings]\r\n");
    struct Case {
        std::string holderText;
        std::string said;
    };
    for (const Case& test :
         {Case{WindowHolderText(folder.File("nobody-listens.sock")),
               "cannot be brought to the front"},
          Case{WindowHolderText(""), "cannot be brought to the front"},
          Case{CheckHolderText(), "still has the settings in " + folder.Path().string()}}) {
        CSettingsLock lock;
        ASSERT_TRUE(lock.TryTake(folder.Path().string(), test.holderText));
        const Start start = RunProgram(folder);
        EXPECT_EQ(start.exitCode, 2) << test.holderText;
        EXPECT_NE(start.err.find(test.said), std::string::npos) << start.err;
        EXPECT_EQ(start.err.find("display"), std::string::npos)
            << "the window module was opened: " << start.err;
    }
    // Free, the start goes on to the window, which finds no display here.
    const Start free = RunProgram(folder);
    EXPECT_EQ(free.exitCode, 2);
    EXPECT_NE(free.err.find("display"), std::string::npos) << free.err;
}

}  // namespace
