// SPDX-License-Identifier: MIT
// The real program on a real (virtual) desktop: X server, window manager
// and notification area. Its pages are served on 127.0.0.1; a stand-in for
// the browser records what it is handed. The test clicks and types as a
// person would, and tells the rows' and the tray icon's states from the
// screen: only the "changed" pictures (icons 130 and 145) hold red.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <utility>
#include <vector>

#include "engine/watch_table.h"
#include "tests/e2e/notification_service.h"
#include "tests/e2e/program_window.h"
#include "tests/support/desktop/desktop_session.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"

namespace {

// The amber of the badge on the picture of a row whose fetch failed.
int AmberPixels(const QImage& image, const QRect& area) {
    return CountPixels(image, area, [](const QColor& c) {
        return c.red() >= 200 && c.green() >= 130 && c.green() <= 200 && c.blue() <= 60;
    });
}

// Pixels darker than the boxes' white: text drawn in area.
int DarkPixels(const QImage& image, const QRect& area) {
    int count = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (qGray(image.pixel(x, y)) < 200) {
                ++count;
            }
        }
    }
    return count;
}

class TrayEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_desktop.Error().isEmpty()) << m_desktop.Error().toStdString();
        m_artifacts = qEnvironmentVariable("TOLVANE_TEST_ARTIFACTS", QDir::tempPath());
    }

    void SaveShot(const QImage& screen, const QRect& area, const char* name) {
        screen.copy(area).save(m_artifacts + "/e2e-" + name + ".png");
    }
    QString Xdotool(const QStringList& arguments) { return m_desktop.Run("xdotool", arguments); }
    QRect StateCellOnScreen(int row) {
        return m_layout.stateCell[static_cast<size_t>(row)].translated(
            m_desktop.WindowRect(m_window).topLeft());
    }
    bool RowShowsChanged(int row) {
        return RedPixels(m_desktop.Screenshot(), StateCellOnScreen(row)) > 4;
    }
    // The notification icon shows the changed picture (or the normal one),
    // read afresh each time: tray holds where it was seen.
    bool TrayShowsChanged(QRect& tray, bool changed) {
        QImage screen;
        tray = m_desktop.ShownTrayIconRect("tolvane", &screen);
        if (tray.isEmpty()) {
            return false;
        }
        const int red = RedPixels(screen, tray);
        return changed ? red > 4 : red == 0;
    }
    // What a failed wait saw, for its message.
    std::string Seen(const QProcess& program, const QRect& tray) {
        return "; the window is " +
               std::string(m_desktop.IsViewable(m_window) ? "shown" : "hidden") + " (WM_STATE " +
               WmState() + "), the icon at " + std::to_string(tray.x()) + "," +
               std::to_string(tray.y()) + " " + std::to_string(tray.width()) + "x" +
               std::to_string(tray.height()) + ", the program " +
               (program.state() == QProcess::Running
                    ? std::string("runs")
                    : "ended with " + std::to_string(program.exitCode())) +
               "; its last words:\n" + m_desktop.ProgramLogTail(program).toStdString();
    }
    // The window manager's word on the window: 1 normal, 3 iconic.
    std::string WmState() {
        const std::vector<unsigned long> state = m_desktop.PropertyValues(m_window, "WM_STATE");
        return state.empty() ? "unset" : std::to_string(state.front());
    }
    void ClickRow(int row, const QString& button, int clicks = 1) {
        const QPoint at = m_layout.rowCentre[static_cast<size_t>(row)];
        Xdotool({"mousemove", "--window", QString::number(m_window), QString::number(at.x()),
                 QString::number(at.y()), "click", "--repeat", QString::number(clicks), "--delay",
                 "120", button});
    }
    // The notification icon's balloon: a shown window of the program that
    // is neither the main window nor the icon in the notification area.
    QRect BalloonRect(const QRect& tray) {
        return m_desktop.ShownPopupRect("tolvane", m_window, tray, 30);
    }
    QString BrowserLog() {
        QFile log(m_browserLog);
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

    // The program on this desktop over the settings file text, its window
    // found and measured (rows: how many the file holds).
    // pathFirst, when given, goes before the program's PATH; extra holds
    // further variables of the program's environment.
    QProcess& StartProgram(const std::string& settings, int rows, const std::string& pathFirst = {},
                           const std::vector<std::pair<QString, QString>>& extra = {}) {
        m_server.ServePage("/check_TLVN_update.html", "current\n", "text/plain");
        m_dir.Write("Tolvane.ini", settings);
        QProcessEnvironment environment = m_desktop.Environment();
        environment.insert("TOLVANE_UPDATE_URL",
                           QString::fromStdString(m_server.Url("/check_TLVN_update.html")));
        if (!pathFirst.empty()) {
            environment.insert("PATH",
                               QString::fromStdString(pathFirst) + ":" + environment.value("PATH"));
        }
        for (const auto& [name, value] : extra) {
            environment.insert(name, value);
        }
        QProcess& program = m_desktop.Start(TOLVANE_PROGRAM, {}, environment,
                                            QString::fromStdString(m_dir.Path().string()));
        const QString title = MainTitle();
        m_window = m_desktop.WaitForMainWindow(title);
        EXPECT_NE(m_window, 0u) << "no window titled " << title.toStdString();
        m_layout = MeasureLayout(rows);
        return program;
    }

    DesktopSession m_desktop;
    QString m_artifacts;
    TempDir m_dir;
    LoopbackHttpServer m_server;
    WindowLayout m_layout;
    unsigned long m_window = 0;
    QString m_browserLog;
};

TEST_F(TrayEndToEndTest, PassesFlagTheTrayFollowsAndClosingSaves) {
    // Two entries: one whose baseline no longer matches its page, one that
    // matches and never changes.
    m_server.ServePage("/news", "first version\n", "text/plain");
    m_server.ServePage("/quiet", "always the same\n", "text/plain");
    const int quietChecksum = ChecksumOfPage(m_server.Url("/quiet"));
    const int oldChecksum = ChecksumOfPage(m_server.Url("/news")) + 1;
    const std::string settings =
        "[Settings]\r\nDisableSWCheckUpdt=1\r\n"
        "[UrltoWatch_0]\r\nChksum=" +
        std::to_string(oldChecksum) + "\r\nName=News\r\nURL=" + m_server.Url("/news") +
        "\r\n[UrltoWatch_1]\r\nChksum=" + std::to_string(quietChecksum) +
        "\r\nName=Quiet\r\nURL=" + m_server.Url("/quiet") + "\r\n";

    // The browser stand-in: the desktop's opener, first on the PATH.
    const std::string bin = m_dir.File("bin");
    std::filesystem::create_directory(bin);
    m_browserLog = QString::fromStdString(m_dir.File("browser.log"));
    const std::string opener = m_dir.Write("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" +
                                                               m_browserLog.toStdString() + "'\n");
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);

    QProcess& program =
        StartProgram(settings, 2, bin,
                     {// Passes two seconds apart instead of a minute.
                      {"TOLVANE_PERIOD_MS", "2000"},
                      // No session bus, whatever the machine has: notifications fall back
                      // to the icon's balloon.
                      {"DBUS_SESSION_BUS_ADDRESS",
                       "unix:path=" + QString::fromStdString(m_dir.File("no-bus"))}});
    ASSERT_NE(m_window, 0u);
    ASSERT_EQ(m_desktop.WindowRect(m_window).size(), m_layout.size)
        << "the window is laid out with other font metrics than measured here";

    // 1. A pass, started from the context menu ("Launch Watcher", the fifth
    // item; when a timed pass runs already, every item is greyed and the
    // keys pick nothing), flags the changed page.
    ClickRow(0, "1");
    ClickRow(0, "3");
    Xdotool({"key", "--delay", "60", "Down", "Down", "Down", "Down", "Down", "Return"});
    Xdotool({"key", "Escape"});
    ASSERT_TRUE(DesktopSession::PollUntil([&] { return RowShowsChanged(0); }))
        << "the changed page was not flagged";
    EXPECT_FALSE(RowShowsChanged(1));
    QImage screen = m_desktop.Screenshot();
    SaveShot(screen, m_desktop.WindowRect(m_window), "1-window-changed");

    // 2. Minimising hides the window behind the changed icon.
    Xdotool({"windowminimize", QString::number(m_window)});
    QRect tray;
    ASSERT_TRUE(DesktopSession::PollUntil([&] {
        return !m_desktop.IsViewable(m_window) && TrayShowsChanged(tray, true);
    })) << "the window is not hidden behind an icon that shows the change"
        << Seen(program, tray);
    SaveShot(m_desktop.Screenshot(), tray.adjusted(-20, -6, 6, 6), "2-tray-changed");

    // 3. A click on the icon brings the window back and removes the icon.
    ASSERT_TRUE(m_desktop.ClickUntil(tray.center(), "1", [&] {
        return m_desktop.IsViewable(m_window) && m_desktop.TrayIconRect("tolvane").isEmpty();
    })) << "the window did not come back";

    // 4. A double-click opens the page in the browser and acknowledges it.
    ClickRow(0, "1", 2);
    ASSERT_TRUE(DesktopSession::PollUntil([&] { return !RowShowsChanged(0); }))
        << "the entry was not acknowledged";
    EXPECT_EQ(BrowserLog().trimmed().toStdString(), m_server.Url("/news"));

    // 5. Minimised again with nothing changed: the normal icon.
    Xdotool({"windowminimize", QString::number(m_window)});
    ASSERT_TRUE(DesktopSession::PollUntil([&] {
        return !m_desktop.IsViewable(m_window) && TrayShowsChanged(tray, false);
    })) << "the window is not hidden behind the normal icon"
        << Seen(program, tray);
    SaveShot(m_desktop.Screenshot(), tray.adjusted(-20, -6, 6, 6), "3-tray-normal");

    // 6. The page changes; the next timed pass, run while the window is
    // hidden, switches the icon to the changed picture and, with no
    // notification service on the desktop, shows the icon's balloon.
    m_server.ServePage("/news", "second version, longer\n", "text/plain");
    const int requestsBefore = m_server.RequestCount("/news");
    ASSERT_TRUE(DesktopSession::PollUntil([&] { return TrayShowsChanged(tray, true); }, 15000))
        << "the icon did not switch; the page was asked for "
        << m_server.RequestCount("/news") - requestsBefore << " more times" << Seen(program, tray);
    EXPECT_GT(m_server.RequestCount("/news"), requestsBefore);
    SaveShot(m_desktop.Screenshot(), tray.adjusted(-20, -6, 6, 6), "4-tray-switched");
    QRect balloon;
    ASSERT_TRUE(DesktopSession::PollUntil([&] {
        balloon = BalloonRect(tray);
        return !balloon.isEmpty();
    })) << "no balloon";
    SaveShot(m_desktop.Screenshot(), balloon.united(tray).adjusted(-6, -6, 6, 6), "4-balloon");

    // 7. A click on the balloon brings the window back, as one on the icon
    // does: the row shows the change.
    ASSERT_TRUE(m_desktop.ClickUntil(balloon.center(), "1",
                                     [&] { return m_desktop.IsViewable(m_window); }));
    ASSERT_TRUE(DesktopSession::PollUntil([&] { return RowShowsChanged(0); }));
    SaveShot(m_desktop.Screenshot(), m_desktop.WindowRect(m_window), "5-window-restored");

    // 8. Alt+F4 closes; the settings file holds the new baseline.
    ASSERT_TRUE(m_desktop.CloseWithAltF4(m_window, program)) << "the program did not end";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    const std::string saved = TempDir::Read(m_dir.File("Tolvane.ini"));
    const int newChecksum = ChecksumOfPage(m_server.Url("/news"));
    EXPECT_NE(
        saved.find("[UrltoWatch_0]\r\nChksum=" + std::to_string(newChecksum) + "\r\nName=News\r\n"),
        std::string::npos)
        << saved;
    EXPECT_NE(saved.find("Chksum=" + std::to_string(quietChecksum) + "\r\nName=Quiet\r\n"),
              std::string::npos)
        << saved;
}

// A click on the notification icon brings the window back while a dialog
// it opened is still open, with that dialog on top of it and active.
TEST_F(TrayEndToEndTest, TrayClickWithADialogOpenBringsBackBoth) {
    m_server.ServePage("/page", "text\n", "text/plain");
    QProcess& program = StartProgram(
        "[Settings]\r\nDisableSWCheckUpdt=1\r\n[UrltoWatch_0]\r\nChksum=1\r\nName=Page\r\nURL=" +
            m_server.Url("/page") + "\r\n",
        1);
    ASSERT_NE(m_window, 0u);
    ASSERT_EQ(program.state(), QProcess::Running);

    // The fresh window: its empty add bar boxes name what they take.
    QImage screen;
    const QRect window = m_desktop.WindowRect(m_window);
    const QRect nameBox = LayoutRect(17, 3, 64, 12).translated(window.topLeft());
    const QRect urlBox = LayoutRect(83, 3, 265, 12).translated(window.topLeft());
    EXPECT_TRUE(DesktopSession::PollUntil([&] {
        screen = m_desktop.Screenshot();
        return DarkPixels(screen, nameBox.adjusted(3, 3, -3, -3)) > 15 &&
               DarkPixels(screen, urlBox.adjusted(3, 3, -3, -3)) > 40;
    })) << "no placeholder texts in the add bar";
    SaveShot(screen, window, "7-window-placeholders");

    // Settings from the context menu (its sixth item).
    ClickRow(0, "1");
    ClickRow(0, "3");
    Xdotool({"key", "--delay", "60", "Down", "Down", "Down", "Down", "Down", "Down", "Return"});
    unsigned long settings = 0;
    ASSERT_TRUE(DesktopSession::PollUntil([&] {
        settings = m_desktop.FindVisibleWindow("Tolvane Settings..");
        return settings != 0;
    })) << "the Settings dialog did not open";
    SaveShot(m_desktop.Screenshot(), m_desktop.WindowRect(settings), "8-settings-dialog");

    // Minimised with the dialog open, the window hides behind its icon.
    const QRect tray = m_desktop.HideBehindTrayIcon(m_window);
    ASSERT_FALSE(tray.isEmpty()) << "no tray icon, or the window is still shown";

    ASSERT_TRUE(m_desktop.ClickUntil(tray.center(), "1", [&] {
        return m_desktop.IsViewable(m_window);
    })) << "the click on the icon did not bring the window back";
    EXPECT_TRUE(
        DesktopSession::PollUntil([&] { return m_desktop.TrayIconRect("tolvane").isEmpty(); }));
    EXPECT_TRUE(m_desktop.IsViewable(settings));
    unsigned long active = 0;
    bool dialogAbove = false;
    EXPECT_TRUE(DesktopSession::PollUntil([&] {
        const std::vector<unsigned long> stack = m_desktop.Stacking();
        const auto main = std::find(stack.begin(), stack.end(), m_window);
        const auto dialog = std::find(stack.begin(), stack.end(), settings);
        dialogAbove = main != stack.end() && dialog != stack.end() && dialog > main;
        active = m_desktop.ActiveWindow();
        return dialogAbove && active == settings;
    })) << "dialog above the window: "
        << dialogAbove << "; active window " << active << " (window " << m_window << ", dialog "
        << settings << ")";
    SaveShot(m_desktop.Screenshot(),
             m_desktop.WindowRect(m_window).united(m_desktop.WindowRect(settings)),
             "9-window-and-dialog-restored");
}

// The notification area's host ends while the window hides behind its
// icon: the window comes back on the screen instead of staying out of reach.
TEST_F(TrayEndToEndTest, WindowComesBackWhenTheTrayHostEnds) {
    m_server.ServePage("/page", "text\n", "text/plain");
    QProcess& program = StartProgram(
        "[Settings]\r\nDisableSWCheckUpdt=1\r\n[UrltoWatch_0]\r\nChksum=1\r\nName=Page"
        "\r\nURL=" +
            m_server.Url("/page") + "\r\n",
        1);
    ASSERT_NE(m_window, 0u);
    Xdotool({"windowminimize", QString::number(m_window)});
    ASSERT_TRUE(DesktopSession::PollUntil([&] {
        return !m_desktop.TrayIconRect("tolvane").isEmpty() && !m_desktop.IsViewable(m_window);
    })) << "not hidden behind the icon"
        << Seen(program, m_desktop.TrayIconRect("tolvane"));
    m_desktop.StopTray();
    EXPECT_TRUE(DesktopSession::PollUntil([&] { return m_desktop.IsViewable(m_window); }))
        << "the window stayed hidden with no icon to bring it back";
}

// A browser launcher that starts and then fails (the desktop's opener ends
// with an error) is a failed opening: the error message, and the entry
// keeps its baseline.
TEST_F(TrayEndToEndTest, LauncherThatFailsIsAFailedOpening) {
    m_server.ServePage("/page", "text\n", "text/plain");
    const std::string bin = m_dir.File("bin");
    std::filesystem::create_directory(bin);
    const std::string opener = m_dir.Write("bin/xdg-open", "#!/bin/sh\nexit 4\n");
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    QProcess& program = StartProgram(
        "[Settings]\r\nDisableSWCheckUpdt=1\r\n[UrltoWatch_0]\r\nChksum=1\r\nName=Page\r\nURL=" +
            m_server.Url("/page") + "\r\n",
        1, bin);
    ASSERT_NE(m_window, 0u);

    ClickRow(0, "1", 2);
    unsigned long box = 0;
    ASSERT_TRUE(DesktopSession::PollUntil([&] {
        box = m_desktop.FindVisibleWindow("Tolvane");
        return box != 0;
    })) << "no error message";
    SaveShot(m_desktop.Screenshot(), m_desktop.WindowRect(box), "10-launcher-failed");
    Xdotool({"windowactivate", "--sync", QString::number(box)});
    Xdotool({"key", "Return"});
    ASSERT_TRUE(DesktopSession::PollUntil([&] { return !m_desktop.IsViewable(box); }));

    Xdotool({"windowactivate", "--sync", QString::number(m_window)});
    Xdotool({"key", "alt+F4"});
    ASSERT_TRUE(DesktopSession::WaitForEnd(program)) << "the program did not end";
    EXPECT_EQ(m_server.RequestCount("/page"), 0) << "the entry was re-baselined";
    const std::string saved = TempDir::Read(m_dir.File("Tolvane.ini"));
    EXPECT_NE(saved.find("[UrltoWatch_0]\r\nChksum=1\r\n"), std::string::npos) << saved;
}

TEST_F(TrayEndToEndTest, AFailedRowExplainsItselfAndAHiddenPassNotifiesOncePerChange) {
    const QString bus = m_desktop.StartSessionBus();
    ASSERT_FALSE(bus.isEmpty()) << "no session bus (is dbus-daemon installed?)";
    // Kept to the end of the process: Qt's D-Bus thread lets go of an
    // exported object only some time after its connection has closed.
    static NotificationService* const kept = new NotificationService;
    NotificationService& service = *kept;
    ASSERT_TRUE(service.Register(bus));

    m_server.ServePage("/news", "first version\n", "text/plain");
    m_server.ServePage("/quiet", "always the same\n", "text/plain");
    m_server.Serve("/broken", ScriptedReply().Reset());
    const std::string settings =
        "[Settings]\nDisableSWCheckUpdt=1\n"
        "[UrltoWatch_0]\nChksum=" +
        std::to_string(ChecksumOfPage(m_server.Url("/news"))) +
        "\nName=News\nURL=" + m_server.Url("/news") +
        "\n[UrltoWatch_1]\nChksum=5\nName=Broken\nURL=" + m_server.Url("/broken") +
        "\n[UrltoWatch_2]\nChksum=" + std::to_string(ChecksumOfPage(m_server.Url("/quiet"))) +
        "\nName=Quiet\nURL=" + m_server.Url("/quiet") + "\n";
    QProcess& program = StartProgram(
        settings, 3, {}, {{"DBUS_SESSION_BUS_ADDRESS", bus}, {"TOLVANE_PERIOD_MS", "300"}});
    ASSERT_NE(m_window, 0u);
    ASSERT_EQ(m_desktop.WindowRect(m_window).size(), m_layout.size);

    // 1. The first timed pass: the broken entry is marked as failed, and
    // nothing changed, so nothing is announced.
    ASSERT_TRUE(DesktopSession::PollUntil([&] {
        return AmberPixels(m_desktop.Screenshot(), StateCellOnScreen(1)) > 4;
    })) << "the failed row is not marked";
    EXPECT_EQ(AmberPixels(m_desktop.Screenshot(), StateCellOnScreen(0)), 0);
    EXPECT_FALSE(RowShowsChanged(0));

    // 2. Hovering the failed row shows why: a tooltip appears below the
    // pointer, over the empty part of the list.
    const QRect window = m_desktop.WindowRect(m_window);
    const QPoint pointer = window.topLeft() + m_layout.rowCentre[1];
    const QRect belowPointer(pointer + QPoint(-40, 30), QSize(160, 24));
    Xdotool({"windowactivate", "--sync", QString::number(m_window)});
    const QImage before = m_desktop.Screenshot().copy(belowPointer);
    Xdotool({"mousemove", QString::number(pointer.x()), QString::number(pointer.y())});
    QImage shot;
    ASSERT_TRUE(DesktopSession::PollUntil([&] {
        shot = m_desktop.Screenshot();
        return !shot.isNull() && shot.copy(belowPointer) != before;
    })) << "no tooltip";
    SaveShot(shot, window.adjusted(0, 0, 200, 60), "6-failed-row-tooltip");
    Xdotool({"mousemove", "0", "0"});

    // 3. Hidden behind the icon; the page changes and the next pass finds
    // it: one notification naming the entry and quoting its new line (the
    // first pass kept the text of the baseline the file had).
    Xdotool({"windowminimize", QString::number(m_window)});
    ASSERT_TRUE(DesktopSession::PollUntil([&] {
        return !m_desktop.TrayIconRect("tolvane").isEmpty() && !m_desktop.IsViewable(m_window);
    })) << "not hidden behind the icon"
        << Seen(program, m_desktop.TrayIconRect("tolvane"));
    EXPECT_TRUE(service.Calls().empty());
    m_server.ServePage("/news", "second version, longer\n", "text/plain");
    ASSERT_TRUE(DesktopSession::PollUntil([&] { return !service.Calls().empty(); }, 15000))
        << "no notification";
    const NotificationService::Call call = service.Calls()[0];
    EXPECT_EQ(call.summary.toStdString(), "Tolvane");
    EXPECT_EQ(call.body.toStdString(), "News: \u201csecond version, longer\u201d");
    EXPECT_EQ(call.appName.toStdString(), "Tolvane");
    EXPECT_TRUE(call.actions.contains("default"));

    // 4. Two more passes: the entry stays changed, nothing new is announced.
    const int quietRequests = m_server.RequestCount("/quiet");
    ASSERT_TRUE(DesktopSession::PollUntil(
        [&] { return m_server.RequestCount("/quiet") >= quietRequests + 2; }, 15000));
    EXPECT_EQ(service.Calls().size(), 1u);

    // 5. A click on the notification brings the window back, as the icon does.
    service.Click(call.id);
    ASSERT_TRUE(DesktopSession::PollUntil([&] {
        return m_desktop.IsViewable(m_window) && m_desktop.TrayIconRect("tolvane").isEmpty();
    })) << "the window did not come back";
    ASSERT_TRUE(DesktopSession::PollUntil([&] { return RowShowsChanged(0); }));

    // 6. Closed unacknowledged: the change is kept for the next start.
    ASSERT_TRUE(m_desktop.CloseWithAltF4(m_window, program));
    EXPECT_EQ(program.exitCode(), 0);
    const std::string saved = TempDir::Read(m_dir.File("Tolvane.ini"));
    EXPECT_NE(saved.find("\nURL=" + m_server.Url("/news") + "\nChanged=1\n"), std::string::npos)
        << saved;
    EXPECT_EQ(saved.find("Changed=1", saved.find("[UrltoWatch_1]")), std::string::npos) << saved;
}

}  // namespace
