// SPDX-License-Identifier: MIT
// A Wayland desktop of its own for one test: a private session bus, the
// sway compositor on its headless back end (no screen, no input device)
// and, when asked for, the waybar panel, whose tray is the session's
// StatusNotifierItem host (it owns org.kde.StatusNotifierWatcher). sway
// refuses to run as the superuser, so all of them, and the programs under
// test, run as the unprivileged user of tests/support/as_nobody.h; the test
// itself talks to the bus and to sway's IPC socket as it is.
//
// Every process it starts is in one process group of the session's own,
// killed by its id when the session ends, and also when the test program
// dies before it gets that far (tests/support/process_group.h).
#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

#include "tests/support/process_group.h"

class WaylandSession {
public:
    // trayHost: whether the panel with its tray runs.
    explicit WaylandSession(bool trayHost = true);
    ~WaylandSession();
    WaylandSession(const WaylandSession&) = delete;
    WaylandSession& operator=(const WaylandSession&) = delete;

    // Empty when the desktop is up; otherwise what failed.
    const QString& Error() const { return m_error; }
    // The test's own connection to the session bus.
    QDBusConnection Bus() const;
    // A folder the programs under test may write (a settings folder); the
    // files a test puts there are handed to that user by Share.
    QString MakeFolder(const QString& name) const;
    // Hands path (a file or folder the test wrote) to the programs' user.
    void Share(const QString& path) const;

    // The environment for a program under test: a Wayland session (no X
    // display), this session's bus, a home and XDG folders of its own, and
    // a PATH that names only a folder of the session's, so it reaches no
    // opener or browser the machine has.
    QProcessEnvironment Environment() const;
    // Starts a program under test as the unprivileged user. Its standard
    // output and error go to a log of its own (Log). One still running when
    // the session ends is killed.
    QProcess& Start(const QString& program, const QStringList& arguments,
                    const QProcessEnvironment& environment, const QString& workingDir);
    // What program has printed so far.
    QString Log(const QProcess& program) const;

    // A window as the compositor lists it; mapped is false while it is not
    // listed (never shown, hidden or gone).
    struct Toplevel {
        bool mapped = false;
        QString shell;  // "xdg_shell" for a native client, "xwayland" else
        bool focused = false;
        QRect rect;
    };
    Toplevel FindToplevel(const QString& appId);
    // Runs swaymsg with arguments; its output, empty when it failed.
    QString SwayMessage(const QStringList& arguments);
    // Types on a virtual keyboard: wtype's arguments first, then, once
    // ready() holds (within the wait), the text then. One keyboard for
    // all: a new virtual keyboard takes the keyboard focus afresh, which
    // closes a menu the first keys opened. False when wtype failed or ready
    // never held.
    bool Type(const QStringList& wtypeArguments, const std::function<bool()>& ready = {},
              const QString& then = {});

    // The StatusNotifierItems the tray host holds, as "service/path".
    QStringList RegisteredItems();
    // Ends the panel, and with it the tray host, as when a panel goes away.
    void StopTrayHost();

    // Checks condition every few milliseconds, handling the test's own
    // events meanwhile, until it holds or timeoutMs passes.
    static bool PollUntil(const std::function<bool()>& condition, int timeoutMs = 10000);

private:
    // Starts one of the session's own programs, stopped gently with it.
    QProcess& StartPart(const QString& program, const QStringList& arguments,
                        const QProcessEnvironment& environment, const QString& log,
                        const QString& workingDir = {});
    QProcessEnvironment ToolEnvironment() const;
    bool StartBus();
    bool StartCompositor();
    bool StartTrayHost();
    void WriteFile(const QString& path, const QByteArray& text) const;
    // A property of the tray host's watcher; invalid when it cannot be read.
    QVariant WatcherProperty(const QString& name);

    QString m_error;
    QTemporaryDir m_root;   // everything of the session's
    QString m_runtime;      // XDG_RUNTIME_DIR: the bus's, sway's and Wayland's sockets
    QString m_home;         // the programs' home
    QString m_programPath;  // the programs' PATH
    QString m_busAddress;
    QString m_busName;         // the test's connection
    QString m_waylandDisplay;  // the socket's name in m_runtime
    QString m_swaySocket;
    QProcess* m_panel = nullptr;
    ProcessGroup m_group;
    std::vector<std::unique_ptr<QProcess>> m_processes;  // in start order
    std::vector<QProcess*> m_programs;                   // those of them under test
};
