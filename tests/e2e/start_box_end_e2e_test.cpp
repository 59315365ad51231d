// SPDX-License-Identifier: MIT
// The real program ended by a signal while a box of its start is up (no
// settings file yet, or the update notice): the box is answered as Esc
// would answer it and the program ends as its close box ends it, saving.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "tests/e2e/program_window.h"
#include "tests/support/desktop/desktop_session.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"

namespace {

class StartBoxEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_desktop.Error().isEmpty()) << m_desktop.Error().toStdString();
        m_server.ServePage("/check_TLVN_update.html", "a newer version\n", "text/plain");
    }
    // Starts the program and waits for the box titled caption.
    QProcess& StartAtBox(const QString& caption) {
        QProcessEnvironment environment = m_desktop.Environment();
        environment.insert("TOLVANE_UPDATE_URL",
                           QString::fromStdString(m_server.Url("/check_TLVN_update.html")));
        // Not the page's checksum: the update notice shows where it is on.
        environment.insert("TOLVANE_UPDATE_CHECKSUM", "1");
        QProcess& program = m_desktop.Start(TOLVANE_PROGRAM, {}, environment,
                                            QString::fromStdString(m_dir.Path().string()));
        EXPECT_TRUE(DesktopSession::PollUntil(
            [&] { return m_desktop.FindVisibleWindow(caption) != 0; }, 20000))
            << "no box; " << m_desktop.ProgramLogTail(program).toStdString();
        return program;
    }
    DesktopSession m_desktop;
    TempDir m_dir;
    LoopbackHttpServer m_server;
};

TEST_F(StartBoxEndTest, SignalAtTheMissingSettingsBoxEndsTheProgramAndSaves) {
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal);
        std::filesystem::remove(m_dir.File("Tolvane.ini"));
        QProcess& program = StartAtBox("Tolvane");
        ::kill(static_cast<pid_t>(program.processId()), signal);
        ASSERT_TRUE(DesktopSession::WaitForEnd(program))
            << "the program did not end; " << m_desktop.ProgramLogTail(program).toStdString();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        EXPECT_EQ(m_desktop.FindMainWindow(MainTitle()), 0u);
        // The close's save writes the file the start could not open.
        EXPECT_TRUE(std::filesystem::exists(m_dir.File("Tolvane.ini")));
    }
}

TEST_F(StartBoxEndTest, SigtermAtTheUpdateNoticeEndsTheProgramAndSaves) {
    const std::string settings =
        "[UrltoWatch_0]\r\nChksum=7\r\nName=Kept\r\nURL=" + m_server.Url("/page") + "\r\n";
    m_dir.Write("Tolvane.ini", settings);
    QProcess& program = StartAtBox("tolvane");
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(DesktopSession::WaitForEnd(program))
        << "the program did not end; " << m_desktop.ProgramLogTail(program).toStdString();
    EXPECT_EQ(program.exitCode(), 0);
    const std::string saved = TempDir::Read(m_dir.File("Tolvane.ini"));
    EXPECT_NE(saved.find("Chksum=7\r\nName=Kept\r\n"), std::string::npos) << saved;
}

}  // namespace
