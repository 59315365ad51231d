// SPDX-License-Identifier: MIT
// Closing: the settings file is written once, when the window goes, with
// the rows still in the list; a close during a pass waits for the worker
// without blocking the UI thread; a failed write is never silent.
#include <QMessageBox>
#include <QPushButton>
#include <filesystem>

#include "app/window/command_ids.h"
#include "engine/watch_table.h"
#include "tests/app/app_fixture.h"

namespace {

using CloseTest = AppTest;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST_F(CloseTest, CloseWritesTheRowsOnce) {
    WriteSettings({{"Page", "http://127.0.0.1:9/page", 42}});
    Open();
    Window().Engine().AddEntry("http://127.0.0.1:9/added", "Added");
    Window().close();
    ASSERT_TRUE(WaitFor([&] { return !Window().isVisible(); }));
    const std::string saved = SettingsFile();
    EXPECT_TRUE(Contains(saved, "Chksum=42\r\nName=Page\r\nURL=http://127.0.0.1:9/page")) << saved;
    EXPECT_TRUE(Contains(saved, "Chksum=0\r\nName=Added\r\nURL=http://127.0.0.1:9/added")) << saved;
    // Nothing is written again when the window object goes.
    m_dir.Write("Tolvane.ini", "changed by hand\r\n");
    m_window.reset();
    EXPECT_EQ(SettingsFile(), "changed by hand\r\n");
}

TEST_F(CloseTest, CloseDuringPassEndsOnceTheFetchIsCutShort) {
    m_server.Serve("/stalled", ScriptedReply().Stall());
    WriteSettings({{"Stalled", m_server.Url("/stalled"), 7}});
    Open();
    Window().OnCommand(ID_LAUNCH_WATCHER);
    ASSERT_TRUE(WaitFor([&] { return m_server.RequestCount("/stalled") == 1; }));
    Window().close();
    // The UI thread keeps running: the window waits for the worker.
    EXPECT_TRUE(Window().isVisible());
    ASSERT_TRUE(WaitFor([&] { return !Window().isVisible(); }, 5000));
    EXPECT_FALSE(Window().Engine().IsWorkerRunning());
    EXPECT_TRUE(Contains(SettingsFile(), "Chksum=7\r\nName=Stalled\r\n"));
    EXPECT_FALSE(Window().PeriodTimer().isActive()) << "no pass after the close";
}

TEST_F(CloseTest, FailedWriteIsOfferedAgainUntilTheUserLetsGo) {
    for (const bool retry : {true, false}) {
        WriteSettings({{"Page", "http://127.0.0.1:9/page", 3}});
        Open();
        // A folder where the file should be: no write can replace it.
        std::filesystem::remove(m_dir.File("Tolvane.ini"));
        std::filesystem::create_directory(m_dir.File("Tolvane.ini"));
        m_modals.seen.clear();
        m_modals.answer = [&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (box == nullptr) {
                return false;
            }
            if (retry) {
                std::filesystem::remove(m_dir.File("Tolvane.ini"));
                box->button(QMessageBox::Retry)->click();
            } else {
                box->button(QMessageBox::Discard)->click();
            }
            return true;
        };
        Window().close();
        ASSERT_TRUE(WaitFor([&] { return !Window().isVisible(); })) << retry;
        ASSERT_EQ(m_modals.seen.size(), 1u) << retry;
        EXPECT_EQ(m_modals.seen[0].icon, QMessageBox::Critical);
        EXPECT_TRUE(
            m_modals.seen[0].text.contains(QString::fromStdString(m_dir.File("Tolvane.ini"))))
            << m_modals.seen[0].text.toStdString();
        if (retry) {
            EXPECT_TRUE(Contains(SettingsFile(), "Name=Page")) << "written by the retry";
        } else {
            EXPECT_TRUE(std::filesystem::is_directory(m_dir.File("Tolvane.ini")));
        }
        m_modals.answer = nullptr;
        m_window.reset();
        std::filesystem::remove_all(m_dir.File("Tolvane.ini"));
    }
}

}  // namespace
