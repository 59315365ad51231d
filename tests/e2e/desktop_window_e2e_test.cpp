// SPDX-License-Identifier: MIT
// The real program on a desktop of the test's own (X server, window
// manager, notification area): the icon's menu, a window that grows and
// keeps its size, the keyboard in the list, dialogs that go into the
// notification area with the window, the launcher's first start, and the
// window on a small screen at twice the scale. Screenshots go to the test
// artefacts folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <utility>
#include <vector>

#include "engine/watch_table.h"
#include "tests/e2e/program_window.h"
#include "tests/support/desktop/desktop_session.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"

namespace {

// Pixels of the selection's blue in area.
int SelectedPixels(const QImage& image, const QRect& area) {
    return CountPixels(image, area, [](const QColor& c) {
        return c.blue() >= 150 && c.red() <= 100 && c.blue() - c.red() > 60;
    });
}

class DesktopWindowTest : public ::testing::Test {
protected:
    explicit DesktopWindowTest(QSize screen = QSize(1024, 768)) : m_desktop(screen) {}
    void SetUp() override {
        ASSERT_TRUE(m_desktop.Error().isEmpty()) << m_desktop.Error().toStdString();
        m_artifacts = qEnvironmentVariable("TOLVANE_TEST_ARTIFACTS", QDir::tempPath());
        m_server.ServePage("/check_TLVN_update.html", "current\n", "text/plain");
    }

    QString Xdotool(const QStringList& arguments) { return m_desktop.Run("xdotool", arguments); }
    void SaveShot(const QImage& screen, const QRect& area, const char* name) {
        const QString file = m_artifacts + "/e2e-desktop-" + name + ".png";
        screen.copy(area).save(file);
        std::printf("screenshot: %s\n", file.toLocal8Bit().constData());
    }
    QProcessEnvironment Environment(const std::vector<std::pair<QString, QString>>& extra = {}) {
        QProcessEnvironment environment = m_desktop.Environment();
        environment.insert("TOLVANE_UPDATE_URL",
                           QString::fromStdString(m_server.Url("/check_TLVN_update.html")));
        // The update page is the one this build expects: no update message.
        environment.insert(
            "TOLVANE_UPDATE_CHECKSUM",
            QString::number(ChecksumOfPage(m_server.Url("/check_TLVN_update.html"))));
        for (const auto& [name, value] : extra) {
            environment.insert(name, value);
        }
        return environment;
    }
    // The program in folder (the settings file written first unless empty),
    // its main window found.
    QProcess& StartProgram(const std::string& settings, const QStringList& arguments = {},
                           const std::vector<std::pair<QString, QString>>& extra = {}) {
        if (!settings.empty()) {
            m_dir.Write("Tolvane.ini", settings);
        }
        QProcess& program = m_desktop.Start(TOLVANE_PROGRAM, arguments, Environment(extra),
                                            QString::fromStdString(m_dir.Path().string()));
        m_program = &program;
        m_window = m_desktop.WaitForMainWindow(MainTitle());
        EXPECT_NE(m_window, 0u) << "no main window; the program "
                                << (program.state() == QProcess::NotRunning
                                        ? "ended with " + std::to_string(program.exitCode())
                                        : std::string("runs"))
                                << "; shown: "
                                << m_desktop.ShownWindowsText("tolvane").toStdString();
        return program;
    }
    void ClickAt(const QPoint& at, const QString& button) {
        Xdotool({"mousemove", "--window", QString::number(m_window), QString::number(at.x()),
                 QString::number(at.y()), "click", button});
    }
    // The popup menu of the program that is shown now, or an empty rectangle.
    QRect ShownMenu(const QRect& tray) {
        return m_desktop.ShownPopupRect("tolvane", m_window, tray, 40);
    }
    QRect OpenTrayMenu(const QRect& tray) {
        QRect menu;
        EXPECT_TRUE(m_desktop.ClickUntil(tray.center(), "3",
                                         [&] {
                                             menu = ShownMenu(tray);
                                             return !menu.isEmpty();
                                         }))
            << "the icon's menu did not open; windows: "
            << m_desktop.ShownWindowsText("tolvane").toStdString() << " tray " << tray.x() << ","
            << tray.y() << "; program "
            << (m_program->state() == QProcess::Running
                    ? std::string("runs")
                    : "ended with " + std::to_string(m_program->exitCode()) +
                          (m_program->exitStatus() == QProcess::CrashExit ? " (crash)" : ""));
        // The pointer off the menu, so that only the keys choose.
        Xdotool({"mousemove", "0", "0"});
        return menu;
    }

    DesktopSession m_desktop;
    QString m_artifacts;
    TempDir m_dir;
    LoopbackHttpServer m_server;
    unsigned long m_window = 0;
    QProcess* m_program = nullptr;
};

// The icon's menu: "Check now" runs a pass at once (the period is a whole
// minute); "Quit" saves and ends the program with 0.
TEST_F(DesktopWindowTest, TheIconsMenuChecksNowAndQuitsSaving) {
    m_server.ServePage("/news", "first version\n", "text/plain");
    QProcess& program =
        StartProgram("[Settings]\r\nDisableSWCheckUpdt=1\r\n[UrltoWatch_0]\r\nChksum=" +
                     std::to_string(ChecksumOfPage(m_server.Url("/news"))) +
                     "\r\nName=News\r\nURL=" + m_server.Url("/news") + "\r\n");
    ASSERT_NE(m_window, 0u);
    const QRect tray = m_desktop.HideBehindTrayIcon(m_window);
    ASSERT_FALSE(tray.isEmpty()) << "not hidden behind its icon";
    const int requests = m_server.RequestCount("/news");

    QRect menu = OpenTrayMenu(tray);
    ASSERT_FALSE(menu.isEmpty());
    SaveShot(m_desktop.Screenshot(), menu.united(tray).adjusted(-8, -8, 8, 8), "tray-menu");
    // Show Tolvane, Check now.
    Xdotool({"key", "--delay", "80", "Down", "Down", "Return"});
    ASSERT_TRUE(DesktopSession::PollUntil([&] {
        return m_server.RequestCount("/news") > requests;
    })) << "no pass";
    EXPECT_FALSE(m_desktop.IsViewable(m_window)) << "the pass leaves the window hidden";

    // Quit, the last item.
    menu = OpenTrayMenu(tray);
    ASSERT_FALSE(menu.isEmpty());
    Xdotool({"key", "--delay", "80", "Up", "Return"});
    ASSERT_TRUE(DesktopSession::WaitForEnd(program)) << "Quit did not end the program";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    // Saved: the settings the file did not hold are written out.
    const std::string saved = TempDir::Read(m_dir.File("Tolvane.ini"));
    EXPECT_NE(saved.find("TimerPeriod=0\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("Name=News\r\nURL=" + m_server.Url("/news")), std::string::npos) << saved;
}

// A press on the icon while its balloon shows counts as a click on the
// balloon: the window comes back, and the program goes on running.
TEST_F(DesktopWindowTest, APressOnTheIconWhileItsBalloonShowsBringsTheWindowBack) {
    m_server.ServePage("/news", "second version\n", "text/plain");
    QProcess& program = StartProgram(
        "[Settings]\r\nDisableSWCheckUpdt=1\r\n[UrltoWatch_0]\r\nChksum=1\r\nName=News\r\nURL=" +
            m_server.Url("/news") + "\r\n",
        {},
        // No session bus: the notification is the icon's balloon.
        {{"DBUS_SESSION_BUS_ADDRESS",
          "unix:path=" + QString::fromStdString(m_dir.File("no-bus"))}});
    ASSERT_NE(m_window, 0u);
    const QRect tray = m_desktop.HideBehindTrayIcon(m_window);
    ASSERT_FALSE(tray.isEmpty()) << "not hidden behind its icon";
    ASSERT_FALSE(OpenTrayMenu(tray).isEmpty());
    Xdotool({"key", "--delay", "80", "Down", "Down", "Return"});
    QRect balloon;
    ASSERT_TRUE(DesktopSession::PollUntil([&] {
        balloon = ShownMenu(tray);
        return !balloon.isEmpty();
    })) << "no balloon";
    SaveShot(m_desktop.Screenshot(), balloon.united(tray).adjusted(-8, -8, 8, 8), "balloon");
    Xdotool({"mousemove", QString::number(tray.center().x()), QString::number(tray.center().y()),
             "click", "3"});
    EXPECT_TRUE(
        m_desktop.ClickUntil(tray.center(), "1", [&] { return m_desktop.IsViewable(m_window); }));
    EXPECT_EQ(program.state(), QProcess::Running);
    ASSERT_TRUE(m_desktop.CloseWithAltF4(m_window, program));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

// Made larger, the list grows with the window; the next start opens at
// that size.
TEST_F(DesktopWindowTest, ALargerWindowHasALargerListAndKeepsItsSize) {
    const std::string settings = "[Settings]\r\nDisableSWCheckUpdt=1\r\n";
    QProcess& first = StartProgram(settings);
    ASSERT_NE(m_window, 0u);
    const QSize layout = m_desktop.WindowRect(m_window).size();
    const QSize grown = layout + QSize(200, 120);
    Xdotool({"windowsize", "--sync", QString::number(m_window), QString::number(grown.width()),
             QString::number(grown.height())});
    ASSERT_TRUE(DesktopSession::PollUntil([&] {
        return m_desktop.WindowRect(m_window).size() == grown;
    })) << "the window did not grow";
    // Near the bottom right corner, above the status line: the list's
    // white, where the window's grey was.
    QImage screen;
    const QPoint inList = QPoint(grown.width() - 14, grown.height() - 34);
    EXPECT_TRUE(DesktopSession::PollUntil([&] {
        screen = m_desktop.Screenshot();
        const QRect window = m_desktop.WindowRect(m_window);
        return !screen.isNull() && qGray(screen.pixel(window.topLeft() + inList)) >= 250;
    })) << "the list did not grow with the window";
    SaveShot(screen, m_desktop.WindowRect(m_window), "window-grown");
    ASSERT_TRUE(m_desktop.CloseWithAltF4(m_window, first));
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_EQ(TempDir::Read(m_dir.File("Tolvane.ini")).find("size"), std::string::npos);

    StartProgram("");
    ASSERT_NE(m_window, 0u);
    EXPECT_EQ(m_desktop.WindowRect(m_window).size(), grown) << "the size was not kept";
}

// Home and End select the first and the last row.
TEST_F(DesktopWindowTest, HomeAndEndSelectTheFirstAndTheLastRow) {
    std::string settings = "[Settings]\r\nDisableSWCheckUpdt=1\r\n";
    for (int i = 0; i < 4; ++i) {
        settings += "[UrltoWatch_" + std::to_string(i) + "]\r\nChksum=1\r\nName=Entry " +
                    std::to_string(i) + "\r\nURL=http://127.0.0.1:9/" + std::to_string(i) + "\r\n";
    }
    StartProgram(settings);
    ASSERT_NE(m_window, 0u);
    const std::vector<QPoint> rows = MeasureLayout(4).rowCentre;
    const auto rowArea = [&](int row) {
        const QPoint centre = m_desktop.WindowRect(m_window).topLeft() + rows[size_t(row)];
        return QRect(centre - QPoint(30, 4), QSize(60, 8));
    };
    const auto selected = [&](int row) {
        return SelectedPixels(m_desktop.Screenshot(), rowArea(row)) > 100;
    };
    ClickAt(rows[1], "1");
    ASSERT_TRUE(DesktopSession::PollUntil([&] { return selected(1); })) << "no row selected";
    Xdotool({"key", "End"});
    EXPECT_TRUE(DesktopSession::PollUntil([&] { return selected(3) && !selected(1); }))
        << "End did not select the last row";
    Xdotool({"key", "Home"});
    EXPECT_TRUE(DesktopSession::PollUntil([&] { return selected(0) && !selected(3); }))
        << "Home did not select the first row";
    SaveShot(m_desktop.Screenshot(), m_desktop.WindowRect(m_window), "home-selects-first");
}

// Minimised with the Settings dialog open, both go; the icon brings both
// back.
TEST_F(DesktopWindowTest, MinimisingWithSettingsOpenHidesBothAndRestoringShowsBoth) {
    StartProgram(
        "[Settings]\r\nDisableSWCheckUpdt=1\r\n[UrltoWatch_0]\r\nChksum=1\r\nName=Page\r\nURL="
        "http://127.0.0.1:9/page\r\n");
    ASSERT_NE(m_window, 0u);
    const std::vector<QPoint> rows = MeasureLayout(1).rowCentre;
    ClickAt(rows[0], "1");
    ClickAt(rows[0], "3");
    Xdotool({"key", "--delay", "60", "Down", "Down", "Down", "Down", "Down", "Down", "Return"});
    unsigned long settings = 0;
    ASSERT_TRUE(DesktopSession::PollUntil([&] {
        settings = m_desktop.FindVisibleWindow("Tolvane Settings..");
        return settings != 0;
    })) << "the Settings dialog did not open";

    const QRect tray = m_desktop.HideBehindTrayIcon(m_window);
    ASSERT_FALSE(tray.isEmpty()) << "not hidden behind its icon";
    EXPECT_TRUE(DesktopSession::PollUntil([&] { return !m_desktop.IsViewable(settings); }))
        << "the dialog stayed on the screen without its window";
    SaveShot(m_desktop.Screenshot(), QRect(QPoint(0, 0), QSize(1024, 768)), "hidden-with-dialog");

    EXPECT_TRUE(m_desktop.ClickUntil(tray.center(), "1", [&] {
        return m_desktop.IsViewable(m_window) && m_desktop.IsViewable(settings);
    })) << "the window and its dialog did not both come back";
}

// The launcher's first start on a machine where Tolvane never ran: the
// folder and an empty settings file are made, and the window opens to an
// empty list with no message. Without --desktop, a folder without a file
// still gets the message, in the middle of the screen.
TEST_F(DesktopWindowTest, TheLaunchersFirstStartOpensToTheList) {
    const std::string config = m_dir.File("config");
    QProcess& program =
        StartProgram("", {"--desktop"}, {{"XDG_CONFIG_HOME", QString::fromStdString(config)}});
    ASSERT_NE(m_window, 0u);
    EXPECT_EQ(m_desktop.FindVisibleWindow("Tolvane"), 0u) << "a message box at the first start";
    EXPECT_TRUE(std::filesystem::is_regular_file(config + "/tolvane/Tolvane.ini"));
    const QString title = m_desktop.WindowName(m_window);
    EXPECT_EQ(title, MainTitle()) << "the launcher's folder is not named";
    SaveShot(m_desktop.Screenshot(), m_desktop.WindowRect(m_window), "first-start");
    ASSERT_TRUE(m_desktop.CloseWithAltF4(m_window, program));
    EXPECT_EQ(program.exitCode(), 0);

    TempDir empty;
    QProcess& plain = m_desktop.Start(TOLVANE_PROGRAM, {}, Environment(),
                                      QString::fromStdString(empty.Path().string()));
    unsigned long box = 0;
    ASSERT_TRUE(DesktopSession::PollUntil([&] {
        box = m_desktop.FindVisibleWindow("Tolvane");
        return box != 0;
    })) << "no \"ini file can't be opened !\"";
    const QRect rect = m_desktop.WindowRect(box);
    SaveShot(m_desktop.Screenshot(), QRect(0, 0, 1024, 768), "no-settings-file-box");
    EXPECT_LE(std::abs(rect.center().x() - 512), 40) << rect.x() << "," << rect.y();
    EXPECT_GT(rect.top(), 100) << "the box stands at the top of the screen";
    Xdotool({"windowactivate", "--sync", QString::number(box)});
    Xdotool({"key", "Return"});
    plain.terminate();
    DesktopSession::WaitForEnd(plain);
}

// A window in the design mode, with an entry that has rules and its update
// check fetched (a fetch opens the page-text library, if any, before its
// request), has the core library mapped but neither the page-text library
// nor the HTML parser it opens.
// (Qt's own libraries bring ICU, whatever the program does.)
TEST_F(DesktopWindowTest, ADesignModeWindowMapsNoHtmlParser) {
    m_server.ServePage("/page", "<p>text</p>\n");
    QProcess& program = StartProgram(
        "[Settings]\r\nModernWeb=0\r\n[UrltoWatch_0]\r\n"
        "Chksum=-1\r\nName=Page\r\nURL=" +
        m_server.Url("/page") + "\r\nWatchOnly=p\r\n");
    ASSERT_NE(m_window, 0u);
    ASSERT_TRUE(DesktopSession::PollUntil([&] {
        return m_server.RequestCount("/check_TLVN_update.html") > 0;
    })) << "no update check";
    QFile maps(QString("/proc/%1/maps").arg(program.processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QString mapped = QString::fromLocal8Bit(maps.readAll());
    EXPECT_TRUE(mapped.contains("libtolvane-core.so"));
    for (const char* name : {"libtolvane-pagetext.so", "libxml2.so"}) {
        EXPECT_FALSE(mapped.contains(name)) << name << " is mapped";
    }
    ASSERT_TRUE(m_desktop.CloseWithAltF4(m_window, program));
}

// At twice the scale on a 1280 x 900 screen the window is larger than the
// screen would hold at its own size: it is made to fit, frame and close box
// included.
class SmallScreenTest : public DesktopWindowTest {
protected:
    SmallScreenTest() : DesktopWindowTest(QSize(1280, 900)) {}
};

TEST_F(SmallScreenTest, AtTwiceTheScaleTheWholeWindowIsOnTheScreen) {
    StartProgram(
        "[Settings]\r\nDisableSWCheckUpdt=1\r\n[UrltoWatch_0]\r\nChksum=1\r\nName=Page\r\n"
        "URL=http://127.0.0.1:9/page\r\n",
        {}, {{"QT_SCALE_FACTOR", "2"}});
    ASSERT_NE(m_window, 0u);
    // The frame is the window manager's, round the program's window.
    QRect frame;
    ASSERT_TRUE(DesktopSession::PollUntil([&] {
        const QRect client = m_desktop.WindowRect(m_window);
        frame = client;
        // The frame is openbox's, round the client.
        QMargins extents;
        const bool framed = m_desktop.FrameExtents(m_window, &extents);
        frame = client.marginsAdded(extents);
        return framed && QRect(0, 0, 1280, 900).contains(frame);
    })) << "window and frame "
        << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height()
        << " do not fit 1280x900";
    SaveShot(m_desktop.Screenshot(), QRect(0, 0, 1280, 900), "scale-2-on-1280x900");
}

}  // namespace
