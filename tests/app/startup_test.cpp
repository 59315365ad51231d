// SPDX-License-Identifier: MIT
// The built program started where no display can be reached: one line that
// says so and a non-zero exit, never a toolkit abort.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include "tests/support/temp_dir.h"

namespace {

// Runs the built program as a child process once per case and judges it from outside, by its exit,
// its two output streams and the folder it ran in. Each case holds a label for failure messages
// and the variables to set. The child's environment is the test's own with the desktop variables
// cleared, then the case's values added, so a case controls what the program learns of a display.
struct NoDisplayCase {
    const char* what;
    std::vector<std::pair<const char*, const char*>> set;
};

TEST(StartupTest, WithoutDisplayPrintsOneLineAndFails) {
    const NoDisplayCase cases[] = {
        {"no DISPLAY", {}},
        {"DISPLAY names no server", {{"DISPLAY", ":4999"}}},
        {"xcb asked for, DISPLAY names no server",
         {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", "127.0.0.1:4999"}}},
        {"Wayland session without a compositor",
         {{"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "tolvane-test-none"}}},
        {"Wayland asked for, no compositor",
         {{"QT_QPA_PLATFORM", "wayland"}, {"WAYLAND_DISPLAY", "tolvane-test-none"}}},
    };
    TempDir dir;
    for (const NoDisplayCase& c : cases) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Cleared before the case's own values go in, or the desktop running the tests would leak
        // through. The first case sets nothing and rests wholly on this.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                                 "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP"}) {
            environment.remove(QString::fromLatin1(name));
        }
        // No installed program is within reach: PATH names a folder holding none.
        environment.insert("PATH", QString::fromStdString(dir.Path().string()));
        for (const auto& [name, value] : c.set) {
            environment.insert(QString::fromLatin1(name), QString::fromLatin1(value));
        }
        QProcess program;
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(QString::fromStdString(dir.Path().string()));
        program.start(QStringLiteral(TOLVANE_PROGRAM), {});
        ASSERT_TRUE(program.waitForFinished(10000)) << c.what;
        // Checked apart from the exit code, which means nothing after a crash.
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << c.what << ": no abort";
        EXPECT_EQ(program.exitCode(), 2) << c.what;
        const QString error = QString::fromLocal8Bit(program.readAllStandardError());
        // Counts line ends, so a second line fails, and so does a message without its closing
        // newline.
        EXPECT_EQ(error.count(QLatin1Char('\n')), 1) << c.what << ": " << error.toStdString();
        EXPECT_TRUE(error.startsWith("tolvane: ")) << c.what << ": " << error.toStdString();
        EXPECT_TRUE(program.readAllStandardOutput().isEmpty()) << c.what;
        EXPECT_FALSE(std::filesystem::exists(dir.File("Tolvane.ini"))) << c.what;
    }
}

}  // namespace
