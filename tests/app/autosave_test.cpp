// SPDX-License-Identifier: MIT
// Saving soon after a change: every kind of change to what the settings file
// holds reaches the file while the window stays open, and what lands there
// is what the close writes (the close then changes nothing). Ending the
// window from outside, with a dialog open, closes that dialog and saves.
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app/window/command_ids.h"
#include "engine/watch_table.h"
#include "tests/app/app_fixture.h"

namespace {

// Saves come 50 ms after a change instead of a second: what is saved is
// under test here, not when (the desktop test keeps the real delay).
class AutosaveTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        qputenv("TOLVANE_AUTOSAVE_MS", "50");
    }
    void TearDown() override {
        AppTest::TearDown();
        qunsetenv("TOLVANE_AUTOSAVE_MS");
    }
};

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST_F(AutosaveTest, EachKindOfChangeIsSavedWhileTheWindowStaysOpen) {
    const std::string page = ServeText("/page", "text of the page\n");
    const std::string sum = std::to_string(ChecksumOf("text of the page\n"));
    struct Case {
        const char* what;
        std::function<void(CWatchDialog&)> change;
        std::string expected;  // in the file afterwards
    };
    const Case cases[] = {
        {"entry added",
         [](CWatchDialog& w) { w.Engine().AddEntry("http://127.0.0.1:9/new", "New"); },
         "Name=New\r\nURL=http://127.0.0.1:9/new\r\n"},
        {"entry deleted", [](CWatchDialog& w) { w.Engine().RemoveEntry(0); },
         "[UrltoWatch_0]\r\nChksum=0\r\nName=Seen\r\n"},
        {"entry edited", [](CWatchDialog& w) { w.SetRowText(1, kNameColumn, "Renamed"); },
         "Name=Renamed\r\n"},
        {"mark", [](CWatchDialog& w) { w.Engine().MarkEntryChecked(0); },
         "[UrltoWatch_0]\r\nChksum=" + sum + "\r\nName=Old\r\n"},
        {"pass", [](CWatchDialog& w) { w.OnCommand(ID_LAUNCH_WATCHER); },
         "Chksum=" + sum + "\r\nName=Seen\r\n"},
        {"setting", [](CWatchDialog& w) { w.Engine().SetPeriodIndex(2); }, "TimerPeriod=2\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Row 0 is changed and awaits its mark; row 1 is new, without a
        // baseline until a pass.
        m_dir.Write("Tolvane.ini",
                    "[Settings]\r\nDisableSWCheckUpdt=1\r\n"
                    "[UrltoWatch_0]\r\nChksum=1\r\nName=Old\r\nURL=" +
                        page + "\r\nChanged=1\r\n[UrltoWatch_1]\r\nChksum=0\r\nName=Seen\r\nURL=" +
                        page + "\r\n");
        Open();
        const std::string before = SettingsFile();

        c.change(Window());
        ASSERT_TRUE(WaitFor([&] { return SettingsFile() != before; }, 5000)) << "not saved";
        ASSERT_TRUE(WaitForIdle());
        ASSERT_TRUE(WaitFor([&] { return Contains(SettingsFile(), c.expected); }, 5000))
            << SettingsFile();
        const std::string saved = SettingsFile();

        Window().close();
        ASSERT_TRUE(WaitFor([&] { return !Window().isVisible(); }));
        EXPECT_EQ(SettingsFile(), saved) << "the close writes what was saved already";
        m_window.reset();
    }
}

// A signal ends the window while a message box is open: the box goes, the
// settings are saved and the modal run ends.
TEST_F(AutosaveTest, EndingFromOutsideClosesAnOpenBoxAndSaves) {
    WriteSettings({});
    Open();
    m_modals.answer = [](QWidget*) { return true; };  // leaves the box open
    bool ended = false;
    QObject::connect(&Window(), &QDialog::finished, [&] { ended = true; });
    QTimer::singleShot(0, [&] {
        Window().Engine().AddEntry("http://127.0.0.1:9/late", "Late");
        Window().EndAsClosed();
    });
    Window().ShowMessage("a message", "Tolvane", MessageIcon::None);
    EXPECT_TRUE(WaitFor([&] { return ended; }));
    EXPECT_TRUE(Contains(SettingsFile(), "Name=Late\r\n")) << SettingsFile();
    m_modals.answer = nullptr;
}

}  // namespace

// The real delay: each change starts the settling second again, but the
// save comes at most two seconds after the first change not yet saved,
// however many follow it.
using AutosaveBoundTest = AppTest;

TEST_F(AutosaveBoundTest, EachChangeSettlesAgainButTheSaveComesWithinTwoSecondsOfTheFirst) {
    WriteSettings({});
    Open();
    QTimer& timer = Window().AutosaveTimer();
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    Window().Engine().SetPeriodIndex(1);
    ASSERT_TRUE(timer.isActive());
    ASSERT_TRUE(WaitFor([&] { return timer.remainingTime() < 600; }));
    Window().Engine().SetPeriodIndex(2);
    EXPECT_GT(timer.remainingTime(), 800) << "a change did not start the settling again";
    // Changes keep coming, a tenth of a second apart: the save stays bound
    // to the first of them.
    const std::string before = SettingsFile();
    bool saved = false;
    for (int i = 3; i < 40 && !saved; ++i) {
        QTest::qWait(100);
        saved = SettingsFile() != before;
        if (!saved) {
            Window().Engine().SetPeriodIndex(i % 2 == 0 ? 3 : 4);
            EXPECT_LE(timer.remainingTime() + sinceFirst.elapsed(), 2000 + 50) << "change " << i;
        }
    }
    EXPECT_TRUE(saved) << "changes a tenth of a second apart held the save back";
}
