// SPDX-License-Identifier: MIT
// The real program on a real (virtual) desktop ended the ways a desktop
// session ends it: SIGTERM (twice, as an impatient session manager sends
// it), and SIGKILL a little after a change. The settings file is read
// afterwards: whatever the user did is in it.
#include <gtest/gtest.h>

#include <QDir>
#include <csignal>
#include <filesystem>
#include <utility>

#include "tests/e2e/program_window.h"
#include "tests/support/desktop/desktop_session.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"

namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class SessionEndEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_desktop.Error().isEmpty()) << m_desktop.Error().toStdString();
        m_server.ServePage("/page", "the page\n", "text/plain");
    }

    // The program over settings; autosaveMs 0 leaves the delay as it is.
    QProcess& StartProgram(const std::string& settings, int autosaveMs) {
        m_dir.Write("Tolvane.ini", settings);
        QProcessEnvironment environment = m_desktop.Environment();
        if (autosaveMs > 0) {
            environment.insert("TOLVANE_AUTOSAVE_MS", QString::number(autosaveMs));
        }
        QProcess& program = m_desktop.Start(TOLVANE_PROGRAM, {}, environment,
                                            QString::fromStdString(m_dir.Path().string()));
        m_window = m_desktop.WaitForMainWindow(MainTitle());
        EXPECT_NE(m_window, 0u) << "no window";
        return program;
    }
    void Click(const QRect& control, const QString& button = "1") {
        m_desktop.Run("xdotool", {"mousemove", "--window", QString::number(m_window),
                                  QString::number(control.center().x()),
                                  QString::number(control.center().y()), "click", button});
    }
    void Type(const QString& text) { m_desktop.Run("xdotool", {"type", "--delay", "20", text}); }
    // The first row's state picture on the screen.
    QRect FirstStateCell() {
        const QRect list = LayoutRect(0, 17, 363, 224);
        return QRect(list.topLeft() + QPoint(2, 24), QSize(18, 18))
            .translated(m_desktop.WindowRect(m_window).topLeft());
    }
    // Adds an entry through the add bar and waits until it is in the list.
    void AddThroughTheAddBar(const std::string& url, const QString& name) {
        Click(LayoutRect(83, 3, 265, 12));
        Type(QString::fromStdString(url));
        Click(LayoutRect(17, 3, 64, 12));
        Type(name);
        Click(LayoutRect(1, 3, 14, 12));
        // The first row's state picture shows once the entry is in.
        ASSERT_TRUE(DesktopSession::PollUntil([&] {
            const QImage shot = m_desktop.Screenshot();
            const QRect cell = FirstStateCell().intersected(shot.rect());
            int drawn = 0;
            for (int y = cell.top(); y <= cell.bottom(); ++y) {
                for (int x = cell.left(); x <= cell.right(); ++x) {
                    drawn += qGray(shot.pixel(x, y)) < 200 ? 1 : 0;
                }
            }
            return drawn > 10;
        })) << "the add bar did not take the entry";
    }
    std::string Saved() { return TempDir::Read(m_dir.File("Tolvane.ini")); }
    static void Signal(QProcess& program, int signal) {
        ::kill(static_cast<pid_t>(program.processId()), signal);
    }

    DesktopSession m_desktop;
    TempDir m_dir;
    LoopbackHttpServer m_server;
    unsigned long m_window = 0;
};

const char kNoUpdateCheck[] = "[Settings]\r\nDisableSWCheckUpdt=1\r\n";

// With the autosave held back for a minute, only the signal can save the
// entry; the second signal comes while the first is being handled. The
// session's end, a closed terminal and Ctrl+C alike.
TEST_F(SessionEndEndToEndTest, EntryAddedThenSignalledIsSavedAndTheProgramExitsZero) {
    for (const auto& [signal, name] :
         {std::pair{SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGINT, "SIGINT"}}) {
        SCOPED_TRACE(name);
        QProcess& program = StartProgram(kNoUpdateCheck, 60000);
        ASSERT_NE(m_window, 0u);
        AddThroughTheAddBar(m_server.Url("/page"), "Added");
        ASSERT_FALSE(Contains(Saved(), "Name=Added"));

        Signal(program, signal);
        Signal(program, signal);
        ASSERT_TRUE(DesktopSession::WaitForEnd(program)) << "the program did not end";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        const std::string saved = Saved();
        EXPECT_TRUE(Contains(saved, "[UrltoWatch_0]\r\nChksum=0\r\nName=Added\r\nURL=" +
                                        m_server.Url("/page") + "\r\n"))
            << saved;
        EXPECT_TRUE(Contains(saved, "DisableSWCheckUpdt=1\r\n")) << saved;
    }
}

// Hidden behind its notification icon, as it spends most of the day, the
// window ends on SIGTERM all the same.
TEST_F(SessionEndEndToEndTest, HiddenInTheTrayItEndsOnSigtermAndSaves) {
    QProcess& program = StartProgram(kNoUpdateCheck, 60000);
    ASSERT_NE(m_window, 0u);
    AddThroughTheAddBar(m_server.Url("/page"), "Hidden");
    m_desktop.Run("xdotool", {"windowminimize", QString::number(m_window)});
    ASSERT_TRUE(DesktopSession::PollUntil([&] {
        return !m_desktop.TrayIconRect("tolvane").isEmpty() && !m_desktop.IsViewable(m_window);
    })) << "the window did not hide behind its icon";

    Signal(program, SIGTERM);
    ASSERT_TRUE(DesktopSession::WaitForEnd(program)) << "the program did not end";
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(Contains(Saved(), "Name=Hidden\r\n")) << Saved();
}

// Nothing catches SIGKILL: the entry is in the file because the window
// saved it on its own, a second after the change.
TEST_F(SessionEndEndToEndTest, EntryAddedThenKilledTwoSecondsLaterIsSaved) {
    QProcess& program = StartProgram(kNoUpdateCheck, 0);
    ASSERT_NE(m_window, 0u);
    AddThroughTheAddBar(m_server.Url("/page"), "Kept");
    // Killed as soon as the file holds the entry, at the latest two seconds
    // after the change, as a user would go on with something else.
    DesktopSession::PollUntil([&] { return Contains(Saved(), "Name=Kept\r\n"); }, 2000);
    Signal(program, SIGKILL);
    ASSERT_TRUE(DesktopSession::WaitForEnd(program));
    EXPECT_TRUE(Contains(Saved(), "Name=Kept\r\nURL=" + m_server.Url("/page") + "\r\n")) << Saved();
}

// An entry loaded changed, marked checked from the context menu, then
// SIGTERM: the file holds the new baseline and no longer the change.
TEST_F(SessionEndEndToEndTest, ChangedEntryMarkedThenSigtermSavesTheNewBaseline) {
    const int checksum = ChecksumOfPage(m_server.Url("/page"));
    const std::string settings =
        std::string(kNoUpdateCheck) + "[UrltoWatch_0]\r\nChksum=" + std::to_string(checksum + 1) +
        "\r\nName=Seen\r\nURL=" + m_server.Url("/page") + "\r\nChanged=1\r\n";
    QProcess& program = StartProgram(settings, 60000);
    ASSERT_NE(m_window, 0u);
    ASSERT_TRUE(DesktopSession::PollUntil([&] {
        return RedPixels(m_desktop.Screenshot(), FirstStateCell()) > 4;
    })) << "the entry did not load changed";

    const QRect firstRow = QRect(FirstStateCell().center() + QPoint(60, 0), QSize(1, 1))
                               .translated(-m_desktop.WindowRect(m_window).topLeft());
    Click(firstRow);
    Click(firstRow, "3");
    m_desktop.Run("xdotool", {"key", "--delay", "60", "Down", "Return"});
    ASSERT_TRUE(DesktopSession::PollUntil([&] {
        return RedPixels(m_desktop.Screenshot(), FirstStateCell()) == 0;
    })) << "the entry was not marked";
    ASSERT_TRUE(Contains(Saved(), "Changed=1"));

    Signal(program, SIGTERM);
    ASSERT_TRUE(DesktopSession::WaitForEnd(program)) << "the program did not end";
    EXPECT_EQ(program.exitCode(), 0);
    const std::string saved = Saved();
    EXPECT_TRUE(Contains(
        saved, "[UrltoWatch_0]\r\nChksum=" + std::to_string(checksum) + "\r\nName=Seen\r\n"))
        << saved;
    EXPECT_FALSE(Contains(saved, "Changed=1")) << saved;
}

// No lock can be had on the folder's settings (a directory stands where the
// lock file goes), or the settings file is too large to be one: the window
// says why in a message box and never opens, and the file stays as it was.
TEST_F(SessionEndEndToEndTest, SettingsThatCannotBeUsedGetNoWindow) {
    for (const bool tooLarge : {false, true}) {
        SCOPED_TRACE(tooLarge ? "a file over 8 MiB" : "a folder that cannot be locked");
        std::string settings = kNoUpdateCheck;
        if (tooLarge) {
            settings += ";";
            settings.resize((8u << 20) + 1, 'x');
        } else {
            std::filesystem::create_directory(m_dir.File(".Tolvane.ini.lock"));
        }
        m_dir.Write("Tolvane.ini", settings);
        QProcess& program = m_desktop.Start(TOLVANE_PROGRAM, {}, m_desktop.Environment(),
                                            QString::fromStdString(m_dir.Path().string()));
        unsigned long box = 0;
        ASSERT_TRUE(DesktopSession::PollUntil([&] {
            box = m_desktop.FindVisibleWindow("Tolvane");
            return box != 0;
        })) << "no message box";
        EXPECT_EQ(m_desktop.FindMainWindow(MainTitle()), 0u) << "the main window opened";
        m_desktop.Run("xdotool", {"windowactivate", "--sync", QString::number(box)});
        m_desktop.Run("xdotool", {"key", "Return"});
        ASSERT_TRUE(DesktopSession::WaitForEnd(program)) << "the program did not end";
        EXPECT_EQ(program.exitCode(), 2);
        EXPECT_TRUE(Saved() == settings) << "the file changed";
        std::filesystem::remove_all(m_dir.File(".Tolvane.ini.lock"));
    }
}

}  // namespace
