// SPDX-License-Identifier: MIT
// Minimising hides the window behind the notification icon; the icon's
// picture and tip follow the rows and the passes; a left-button press on it
// brings the window back. The offscreen platform has no notification area,
// so most cases tell the window that one exists.
#include <QCoreApplication>

#include "app/window/command_ids.h"
#include "app/window/tray_icon.h"
#include "engine/watch_table.h"
#include "res/pictures.h"
#include "tests/app/app_fixture.h"

namespace {

class TrayTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        OverrideNotifyAreaAvailable(true);
        WriteSettings({{"Page", ServeText("/page", "new text\n"), 1}});
        Open();
    }
    void Minimise() {
        Window().showMinimized();
        QCoreApplication::processEvents();
    }
    bool HiddenBehindIcon() { return !Window().isVisible() && Window().Tray().isVisible(); }
    // A pass as a tick of the period timer starts it, to its end.
    void RunPass() {
        Window().Engine().OnTimer(kPeriodTimerId);
        ASSERT_TRUE(WaitForIdle());
    }
};

TEST_F(TrayTest, MinimiseShowsIconOfTheRowsState) {
    for (const bool changed : {false, true}) {
        Window().SetRowState(0, changed ? kChangedState : kWatchedState);
        Minimise();
        ASSERT_TRUE(HiddenBehindIcon()) << changed;
        EXPECT_EQ(TrayPicture(Window().Tray()), changed ? kIconProgramChanged : kIconProgram);
        EXPECT_EQ(Window().Tray().toolTip(), "Tolvane");
        EXPECT_FALSE(Window().Tray().icon().isNull());
        Window().OnTrayCallback(kTrayIconId, WM_LBUTTONDOWN);
    }
}

TEST_F(TrayTest, PassWhileHiddenSwitchesIconAndTip) {
    Minimise();
    ASSERT_EQ(TrayPicture(Window().Tray()), kIconProgram);
    RunPass();
    EXPECT_EQ(RowState(0), kChangedState);
    EXPECT_TRUE(HiddenBehindIcon());
    EXPECT_EQ(TrayPicture(Window().Tray()), kIconProgramChanged);
    EXPECT_EQ(Window().Tray().toolTip(), "Tolvane: change(s) !");
}

TEST_F(TrayTest, PassWhileShownAddsNoIcon) {
    RunPass();
    EXPECT_EQ(RowState(0), kChangedState);
    EXPECT_FALSE(Window().Tray().isVisible());
    EXPECT_TRUE(Window().isVisible());
}

TEST_F(TrayTest, OnlyALeftPressOnIconOneRestores) {
    Minimise();
    const std::pair<int, int> ignored[] = {
        {kTrayIconId, WM_MOUSEMOVE},   {kTrayIconId, WM_LBUTTONUP},
        {kTrayIconId, WM_RBUTTONDOWN}, {kTrayIconId, WM_LBUTTONDBLCLK},
        {kTrayIconId, WM_MBUTTONDOWN}, {2, WM_LBUTTONDOWN}};
    for (const auto& [id, message] : ignored) {
        Window().OnTrayCallback(id, message);
        EXPECT_TRUE(HiddenBehindIcon()) << "icon " << id << ", message " << message;
    }
    Window().OnTrayCallback(kTrayIconId, WM_LBUTTONDOWN);
    EXPECT_TRUE(Window().isVisible());
    EXPECT_FALSE(Window().isMinimized());
    EXPECT_FALSE(Window().Tray().isVisible());
    // What follows the first press (its release, a double-click) changes
    // nothing more.
    for (const int message : {WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONDOWN}) {
        Window().OnTrayCallback(kTrayIconId, message);
        EXPECT_TRUE(Window().isVisible()) << message;
        EXPECT_FALSE(Window().Tray().isVisible()) << message;
    }
}

TEST_F(TrayTest, MinimiseAgainShowsTheStateOfThatMoment) {
    Minimise();
    RunPass();
    ASSERT_EQ(TrayPicture(Window().Tray()), kIconProgramChanged);
    Window().OnTrayCallback(kTrayIconId, WM_LBUTTONDOWN);
    Window().Engine().MarkEntryChecked(0);
    ASSERT_TRUE(WaitForIdle());  // the mark runs on a worker
    ASSERT_EQ(RowState(0), kWatchedState);
    Minimise();
    EXPECT_TRUE(HiddenBehindIcon());
    EXPECT_EQ(TrayPicture(Window().Tray()), kIconProgram);
    EXPECT_EQ(Window().Tray().toolTip(), "Tolvane");
}

TEST_F(TrayTest, RepeatedMinimiseWhileHiddenChangesNothing) {
    // Some window managers report the minimising once more after the hide.
    Minimise();
    Window().setWindowState(Qt::WindowMinimized);
    QCoreApplication::processEvents();
    EXPECT_TRUE(HiddenBehindIcon());
    Window().OnTrayCallback(kTrayIconId, WM_LBUTTONDOWN);
    EXPECT_TRUE(Window().isVisible());
    EXPECT_FALSE(Window().isMinimized());
}

TEST_F(TrayTest, LongTipIsCut) {
    Minimise();
    const std::string tip(80, 't');
    Window().TrayModifyIcon(kTrayIconId, kIconProgramChanged, tip.c_str());
    EXPECT_EQ(Window().Tray().toolTip().toStdString(), tip.substr(0, kTrayTipLength));
}

TEST_F(TrayTest, WithoutNotificationAreaMinimisedWindowStaysOnScreen) {
    OverrideNotifyAreaAvailable(false);
    Minimise();
    EXPECT_TRUE(Window().isVisible());
    EXPECT_TRUE(Window().isMinimized());
    EXPECT_FALSE(Window().Tray().isVisible());
    RunPass();
    EXPECT_FALSE(Window().Tray().isVisible()) << "the pass alerts without an icon";
}

// The tray host ends while the window hides behind its icon: the window
// comes back rather than stay out of reach.
TEST_F(TrayTest, WindowComesBackWhenTheNotificationAreaGoes) {
    Minimise();
    ASSERT_TRUE(HiddenBehindIcon());
    OverrideNotifyAreaAvailable(false);
    EXPECT_TRUE(WaitFor([&] { return Window().isVisible(); }));
    EXPECT_FALSE(Window().isMinimized());
    EXPECT_FALSE(Window().Tray().isVisible());
    // Minimised again now, it stays on screen, minimised.
    Minimise();
    EXPECT_TRUE(Window().isVisible());
}

// Every window the main window opens is modal to it alone, so that the
// notification icon (a window of its own) still takes the click that brings
// a hidden main window back.
TEST_F(TrayTest, WindowsOpenedFromTheMainWindowLeaveTheIconUsable) {
    std::vector<std::pair<QString, Qt::WindowModality>> seen;
    m_modals.answer = [&](QWidget* modal) {
        seen.emplace_back(QString::fromLatin1(modal->metaObject()->className()),
                          modal->windowModality());
        return false;
    };
    List().selectRow(0);
    Window().OnCommand(ID_SETTINGS);
    List().selectRow(0);
    Window().OnCommand(ID_MODIFY_URL);
    Window().OnSysCommand(IDM_SYS_ABOUT);
    Window().ShowMessage("text", "Tolvane", MessageIcon::Error);
    std::string user, password;
    Window().PromptCredentials("127.0.0.1", "realm", user, password);
    m_modals.answer = nullptr;
    const std::vector<std::pair<QString, Qt::WindowModality>> expected = {
        {"CSettingsDialog", Qt::WindowModal},
        {"CEntryDialog", Qt::WindowModal},
        {"CAboutDialog", Qt::WindowModal},
        {"QMessageBox", Qt::WindowModal},
        {"QDialog", Qt::WindowModal}};
    EXPECT_EQ(seen, expected);
}

}  // namespace
