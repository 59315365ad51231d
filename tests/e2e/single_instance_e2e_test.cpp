// SPDX-License-Identifier: MIT
// The real program started twice on a real (virtual) desktop: the second
// start on the same settings folder brings the first window back from the
// notification area and adds no window of its own; a start on another
// folder opens a second window; a check run beside a window keeps off its
// file; and a window killed with SIGKILL leaves nothing that stops the next.
#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>
#include <csignal>
#include <cstdlib>

#include "platform/version.h"
#include "tests/support/desktop/desktop_session.h"
#include "tests/support/temp_dir.h"

namespace {

const char kSettings[] = "[Settings]\r\nDisableSWCheckUpdt=1\r\n";

class SingleInstanceEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_desktop.Error().isEmpty()) << m_desktop.Error().toStdString();
        m_artifacts = qEnvironmentVariable("TOLVANE_TEST_ARTIFACTS", QDir::tempPath());
        char version[32];
        m_title = QString("Tolvane ") + GetVersionString(version, sizeof version);
    }

    std::vector<unsigned long> VisibleWindows() {
        // The title names the settings folder after the version.
        return m_desktop.FindVisibleWindows(QRegularExpression(
            "^" + QRegularExpression::escape(m_title) + QString::fromUtf8(" \u2014 .+$")));
    }
    QProcess& StartWindow(const TempDir& folder) {
        return m_desktop.Start(TOLVANE_PROGRAM, {}, m_desktop.Environment(),
                               QString::fromStdString(folder.Path().string()));
    }
    // A start that is to end by itself: its exit code, -1 if it did not end.
    int RunToEnd(const TempDir& folder, const QStringList& arguments, QString* err = nullptr) {
        QProcess process;
        m_desktop.Adopt(process);
        process.setProcessEnvironment(m_desktop.Environment());
        process.setWorkingDirectory(QString::fromStdString(folder.Path().string()));
        process.start(TOLVANE_PROGRAM, arguments);
        if (!DesktopSession::WaitForEnd(process)) {
            process.kill();
            process.waitForFinished(1000);
            return -1;
        }
        if (err != nullptr) {
            *err = QString::fromLocal8Bit(process.readAllStandardError());
        }
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    void SaveShot(const char* name) {
        m_desktop.Screenshot().save(m_artifacts + "/e2e-single-" + name + ".png");
    }

    DesktopSession m_desktop;
    QString m_artifacts;
    QString m_title;
};

TEST_F(SingleInstanceEndToEndTest, OneWindowPerFolder) {
    TempDir one;
    TempDir two;
    one.Write("Tolvane.ini", kSettings);
    two.Write("Tolvane.ini", kSettings);

    QProcess& first = StartWindow(one);
    ASSERT_TRUE(DesktopSession::PollUntil([&] { return VisibleWindows().size() == 1; }))
        << "the first window did not open";
    const unsigned long window = VisibleWindows().front();

    // Hidden behind its notification icon, then started again on the same
    // folder: the second start ends at once with 0 and the first comes back.
    m_desktop.Run("xdotool", {"windowminimize", QString::number(window)});
    ASSERT_TRUE(DesktopSession::PollUntil([&] {
        return !m_desktop.TrayIconRect("tolvane").isEmpty() && !m_desktop.IsViewable(window);
    })) << "the window did not hide behind its icon";
    EXPECT_EQ(RunToEnd(one, {}), 0);
    ASSERT_TRUE(DesktopSession::PollUntil([&] { return m_desktop.IsViewable(window); }))
        << "the first window did not come back";
    EXPECT_TRUE(m_desktop.TrayIconRect("tolvane").isEmpty());
    EXPECT_EQ(VisibleWindows(), std::vector<unsigned long>{window});
    EXPECT_EQ(first.state(), QProcess::Running);
    SaveShot("1-raised");

    // A check run beside the window exits 2 and leaves the file as it was.
    const std::string before = TempDir::Read(one.File("Tolvane.ini"));
    QString err;
    EXPECT_EQ(RunToEnd(one, {"--check"}, &err), 2);
    EXPECT_TRUE(err.contains("window has")) << err.toStdString();
    EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
    EXPECT_EQ(TempDir::Read(one.File("Tolvane.ini")), before);

    // Another folder: a window of its own.
    StartWindow(two);
    ASSERT_TRUE(DesktopSession::PollUntil([&] { return VisibleWindows().size() == 2; }))
        << "the start on another folder opened no window";
    // Each title names its folder, and the second window does not stand
    // over the first.
    const std::vector<unsigned long> both = VisibleWindows();
    const QString firstTitle = m_desktop.WindowName(both[0]);
    const QString secondTitle = m_desktop.WindowName(both[1]);
    EXPECT_NE(firstTitle, secondTitle);
    for (const QString& title : {firstTitle, secondTitle}) {
        EXPECT_TRUE(title.endsWith(QString::fromStdString(one.Path().filename().string())) ||
                    title.endsWith(QString::fromStdString(two.Path().filename().string())))
            << title.toStdString();
    }
    const QPoint offset =
        m_desktop.WindowRect(both[1]).topLeft() - m_desktop.WindowRect(both[0]).topLeft();
    EXPECT_GE(std::abs(offset.x()) + std::abs(offset.y()), 24)
        << "both windows open at the same place";
    // Set apart, so that the screenshot shows both.
    m_desktop.Run("xdotool", {"windowmove", "--sync", QString::number(both[0]), "10", "30"});
    m_desktop.Run("xdotool", {"windowmove", "--sync", QString::number(both[1]), "360", "200"});
    SaveShot("2-two-folders");

    // Killed outright, the first window leaves no lock: the next start on its
    // folder opens a window instead of waiting.
    ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
    ASSERT_TRUE(DesktopSession::WaitForEnd(first));
    ASSERT_TRUE(DesktopSession::PollUntil([&] { return VisibleWindows().size() == 1; }));
    QProcess& again = StartWindow(one);
    ASSERT_TRUE(DesktopSession::PollUntil([&] { return VisibleWindows().size() == 2; }))
        << "no window after the kill";
    EXPECT_EQ(again.state(), QProcess::Running);
}

}  // namespace
