// SPDX-License-Identifier: MIT
// The desktop for a test of the built program: a TestDesktop with openbox
// and the notification area up (and a session bus on request), the
// programs under test started on it as QProcesses in the desktop's
// process group, and what the tests ask of the screen while they wait,
// answered over the desktop's own X connection. Input that needs more
// than a click (keys, typing, minimising, moving windows) goes through
// xdotool with Run.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QMargins>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <vector>

#include "tests/support/desktop/test_desktop.h"

class DesktopSession {
public:
    // screen: the X server's screen size.
    explicit DesktopSession(QSize screen = QSize(1024, 768));
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // Empty when the desktop is up; otherwise what failed and what was seen.
    const QString& Error() const { return m_error; }
    const QString& Display() const { return m_display; }
    // The environment for the program under test on this desktop. PATH names
    // only a folder of the session's own, so the program reaches no opener,
    // browser or mail program the machine has installed (a test puts its
    // stand-ins before it), no BROWSER is named, and the session bus is this
    // desktop's own (StartSessionBus) or one where no bus listens.
    QProcessEnvironment Environment() const;

    // Runs a command of the machine's against this desktop to its end (at
    // most timeoutMs, scaled) and returns its output.
    QString Run(const QString& program, const QStringList& arguments, int timeoutMs = 10000);
    // Starts a program under test on this desktop. One still running when
    // the session ends is killed outright: a graceful end is the test's to
    // ask for, and at that point its settings folder may be gone already.
    // A sanitizer's report in what a program printed fails the test when
    // the session ends, with the report: a program that a report ended
    // would otherwise show only as a window that never did what was awaited.
    QProcess& Start(const QString& program, const QStringList& arguments,
                    const QProcessEnvironment& environment, const QString& workingDir = {});
    // Puts a process the test starts itself into the session's group, so
    // that it cannot outlive the session; call before starting it.
    void Adopt(QProcess& process) const;

    // Starts a D-Bus session bus of this desktop's own, stopped with it.
    // Returns its address, empty when it did not come up.
    QString StartSessionBus();
    // Ends the notification area's host, as when a panel goes away.
    void StopTray();

    // The screen as it is now.
    QImage Screenshot();
    // The viewable windows whose title matches title, in the order of the
    // window tree.
    std::vector<unsigned long> FindVisibleWindows(const QRegularExpression& title);
    // The id of the visible top-level window with exactly this title, 0 if none.
    unsigned long FindVisibleWindow(const QString& title);
    // The same for the main window, whose title may name its settings
    // folder after this one ("Tolvane 0.820 — ~/work").
    unsigned long FindMainWindow(const QString& title);
    // Polls for that window until it is shown or the poll's time is up; 0
    // when it never was.
    unsigned long WaitForMainWindow(const QString& title);
    bool IsViewable(unsigned long window);
    // The window's client area on the screen.
    QRect WindowRect(unsigned long window);
    // The window's title.
    QString WindowName(unsigned long window);
    // The frame the window manager put round window (_NET_FRAME_EXTENTS);
    // null margins and false when it has set none.
    bool FrameExtents(unsigned long window, QMargins* frame);
    // The managed windows from the bottom of the stack to its top.
    std::vector<unsigned long> Stacking();
    // The window the window manager has made active, 0 if none.
    unsigned long ActiveWindow();
    // The 32-bit values of a window's property (_MOTIF_WM_HINTS).
    std::vector<unsigned long> PropertyValues(unsigned long window, const char* property);
    // Where the notification icon of the program of class windowClass is on
    // the screen, or an empty rectangle while the tray holds none.
    QRect TrayIconRect(const QString& windowClass);
    // The same, but only once the icon has settled: at the same place at two
    // reads in a row, with something besides the tray's own background drawn
    // there. The tray lays its icons out again after one docks, so a place
    // read at once can be the place the icon is about to leave. screen, when
    // given, receives the screenshot the place was checked on.
    QRect ShownTrayIconRect(const QString& windowClass, QImage* screen = nullptr);
    // The last lines the program under test printed (it writes to a log of
    // its own, see Start), for a failure message.
    QString ProgramLogTail(const QProcess& program, int lines = 15) const;

    // The shown windows of class windowClass (WM_CLASS's first part) and
    // where they are, for a failure message.
    QString ShownWindowsText(const QString& windowClass);
    // A shown window of class windowClass other than except, whose centre is
    // not inside area and that is more than minHeight pixels tall: a menu
    // or a balloon the program has open. Empty when there is none.
    QRect ShownPopupRect(const QString& windowClass, unsigned long except, const QRect& area,
                         int minHeight);
    // Minimises window and waits until it is hidden behind its program's
    // notification icon (class windowClass); returns where the icon is, or
    // an empty rectangle when that did not happen in time.
    QRect HideBehindTrayIcon(unsigned long window, const QString& windowClass = "tolvane");
    // Closes window with Alt+F4 and waits for program to end. Alt+F4 goes
    // to the window manager, which closes the window it has focused. A slow
    // program (a sanitizer build) can come into focus after the key has
    // been handled, so the key is sent again while the window is still
    // shown, a counted few times; once it is gone, the program is only
    // waited for. Fails with what it saw.
    testing::AssertionResult CloseWithAltF4(unsigned long window, QProcess& program);

    // Clicks button (1 left, 2 middle, 3 right) at the screen point at,
    // then waits for done; while it does not hold, clicks again every few
    // seconds, a counted few times. A notification icon that has just
    // docked, or a balloon that has just appeared, can miss a click while
    // the tray host is still embedding it. Fails with what it saw.
    testing::AssertionResult ClickUntil(const QPoint& at, const QString& button,
                                        const std::function<bool()>& done);

    // Waits for program to end, at most timeoutMs (scaled); whether it did.
    static bool WaitForEnd(QProcess& program, int timeoutMs = 10000);

    // Checks condition every few milliseconds, handling the test's own
    // events meanwhile, until it holds or timeoutMs (scaled) passes;
    // returns whether it held.
    static bool PollUntil(const std::function<bool()>& condition, int timeoutMs = 10000);

private:
    QProcessEnvironment ToolEnvironment() const;
    QString LogPath(const QString& program) const;
    // Made before m_desktop: the desktop's programs get m_stateDir.
    QTemporaryDir m_programDir;  // the program's PATH
    QTemporaryDir m_busDir;      // the session bus's socket
    QTemporaryDir m_stateDir;    // XDG_STATE_HOME: the windows' places, this desktop's own
    TestDesktop m_desktop;
    QString m_display;
    QString m_error;
    QString m_busAddress;
    std::vector<std::unique_ptr<QProcess>> m_programs;  // the programs under test
    std::vector<QString> m_programLogs;                 // their logs, each once
};
