// SPDX-License-Identifier: MIT
// The notification icon's menu (show or hide, check now, quit) and the
// dialogs that go into the notification area with the window and come back
// with it. The offscreen platform has no notification area: the window is
// told that one exists.
#include <QAction>
#include <QCoreApplication>
#include <QDialog>

#include "app/window/command_ids.h"
#include "app/window/tray_icon.h"
#include "app/window/tray_menu.h"
#include "engine/watch_table.h"
#include "res/pictures.h"
#include "tests/app/app_fixture.h"

namespace {

class TrayMenuTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        OverrideNotifyAreaAvailable(true);
    }
    void Minimise() {
        Window().showMinimized();
        QCoreApplication::processEvents();
    }
    // What the menu shows as it opens.
    CTrayMenu& Opened() {
        Window().TrayMenu().Refresh();
        return Window().TrayMenu();
    }
    // An item chosen: its command runs once the menu has closed.
    void Choose(QAction* action) {
        action->trigger();
        QCoreApplication::processEvents();
    }
};

TEST_F(TrayMenuTest, ShowHideFollowsTheWindowAndCheckNowIsGreyedDuringAPass) {
    m_server.Serve("/slow", ScriptedReply().Stall());
    WriteSettings({{"Slow", m_server.Url("/slow"), 1}});
    Open();
    EXPECT_EQ(Opened().ShowHideAction()->text(), "Hide Tolvane");
    EXPECT_EQ(Opened().QuitAction()->text(), "Quit");
    Choose(Opened().ShowHideAction());
    ASSERT_TRUE(WaitFor([&] { return !Window().isVisible() && Window().Tray().isVisible(); }));
    EXPECT_EQ(Opened().ShowHideAction()->text(), "Show Tolvane");
    EXPECT_TRUE(Opened().CheckNowAction()->isEnabled());

    // "Check now" starts a pass as the period timer does; while it runs the
    // item is greyed, the menu opened or not.
    Choose(Opened().CheckNowAction());
    ASSERT_TRUE(WaitFor([&] { return m_server.RequestCount("/slow") == 1; }));
    EXPECT_TRUE(Window().Engine().IsWorkerRunning());
    EXPECT_FALSE(Window().TrayMenu().CheckNowAction()->isEnabled());
    EXPECT_FALSE(Opened().CheckNowAction()->isEnabled());
    Choose(Opened().CheckNowAction());  // greyed: a triggered item does nothing more
    EXPECT_EQ(m_server.RequestCount("/slow"), 1);

    Choose(Opened().ShowHideAction());
    EXPECT_TRUE(Window().isVisible());
    EXPECT_FALSE(Window().Tray().isVisible()) << "back as a click on the icon brings it";
    Window().close();  // cuts the stalled fetch short
    ASSERT_TRUE(WaitForIdle());
}

TEST_F(TrayMenuTest, CheckNowRunsAPassThatFlagsAChange) {
    WriteSettings({{"Page", ServeText("/page", "new text\n"), 1}});
    Open();
    Minimise();
    Choose(Opened().CheckNowAction());
    ASSERT_TRUE(WaitFor([&] { return RowState(0) == kChangedState; }));
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(TrayPicture(Window().Tray()), kIconProgramChanged);
    EXPECT_TRUE(Opened().CheckNowAction()->isEnabled());
}

// Quit closes as the close box does, even from behind the icon with a
// dialog open: the dialog ends as its Cancel would end it, then the window
// saves and its run ends.
TEST_F(TrayMenuTest, QuitClosesTheOpenDialogThenTheWindowAndSaves) {
    WriteSettings({{"Page", "http://127.0.0.1:9/page", 5}});
    Open();
    Window().Engine().AddEntry("http://127.0.0.1:9/added", "Added");
    bool finished = false;
    QObject::connect(&Window(), &QDialog::finished, &Window(), [&] { finished = true; });
    int sightings = 0;
    m_modals.answer = [&](QWidget*) {
        if (++sightings == 1) {
            Minimise();
            Choose(Opened().QuitAction());
        }
        return true;
    };
    List().selectRow(0);
    Window().OnCommand(ID_SETTINGS);
    m_modals.answer = nullptr;
    ASSERT_TRUE(WaitFor([&] { return finished; }));
    EXPECT_EQ(sightings, 1) << "the dialog ended at once";
    EXPECT_NE(SettingsFile().find("Name=Added\r\nURL=http://127.0.0.1:9/added"), std::string::npos)
        << SettingsFile();
}

// A dialog open when the window goes behind its icon goes too, without
// ending; it comes back with the window, on top of it.
TEST_F(TrayMenuTest, OpenDialogsHideAndShowWithTheWindow) {
    WriteSettings({{"Page", "http://127.0.0.1:9/page", 5}});
    Open();
    const std::pair<const char*, std::function<void()>> openers[] = {
        {"message box", [&] { Window().ShowMessage("text", "Tolvane", MessageIcon::Error); }},
        {"Settings",
         [&] {
             List().selectRow(0);
             Window().OnCommand(ID_SETTINGS);
         }},
    };
    for (const auto& [name, open] : openers) {
        bool hiddenWithWindow = false;
        bool backWithWindow = false;
        int sightings = 0;
        m_modals.answer = [&](QWidget* modal) {
            if (++sightings > 1) {
                return false;
            }
            Minimise();
            EXPECT_TRUE(WaitFor([&] { return !Window().isVisible(); }));
            // Off the screen, its modal run still going.
            hiddenWithWindow = !modal->isVisible() && !modal->isHidden();
            Window().OnTrayCallback(kTrayIconId, WM_LBUTTONDOWN);
            backWithWindow = Window().isVisible() && modal->isVisible();
            static_cast<QDialog*>(modal)->reject();
            return true;
        };
        open();
        m_modals.answer = nullptr;
        EXPECT_EQ(sightings, 1) << name;
        EXPECT_TRUE(hiddenWithWindow) << name;
        EXPECT_TRUE(backWithWindow) << name;
    }
}

}  // namespace
