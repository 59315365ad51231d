// SPDX-License-Identifier: MIT
#include "tests/wayland/wayland_session.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QThread>
#include <QVariant>

#include "tests/support/as_nobody.h"

namespace {

// Runs a private headless desktop for tests: a session bus, the sway compositor and, on request, a
// waybar panel as tray host, all in a temporary folder and in one process group. The constructor
// starts the parts in that order, and each one reads from members what the earlier ones stored
// there: the bus address, the Wayland display and the sway socket. Programs under test then start
// through the same path as the parts, with a narrower environment. Queries go out through swaymsg
// or D-Bus, and waiting is done by polling with a timeout. A part that fails to start leaves its
// reason in m_error.
constexpr char kWatcher[] = "org.kde.StatusNotifierWatcher";

// A session bus for the unprivileged user that the test (the superuser in
// CI) may join too.
QByteArray BusConfig(const QString& socket) {
    // EXTERNAL authentication identifies a client by its user id. The rule for user "*" is what
    // admits an id other than the daemon's own, which is the case when the test is the superuser
    // and the daemon is not.
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:path=" +
           socket.toUtf8() +
           "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow user=\"*\"/>\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
}

// One output; no X server, so a client that is not a native Wayland
// client does not come up at all.
constexpr char kSwayConfig[] =
    "output HEADLESS-1 resolution 1024x768\n"
    "xwayland disable\n"
    "for_window [app_id=\".*\"] floating enable\n";

constexpr char kPanelConfig[] =
    R"({ "layer": "top", "position": "bottom", "height": 28,
         "modules-right": ["tray"], "tray": { "spacing": 4 } })";
constexpr char kPanelStyle[] = "* { font-family: sans-serif; font-size: 12px; }\n";

// The toplevel with this app id in sway's tree, or null.
QJsonObject FindNode(const QJsonObject& node, const QString& appId) {
    // The search is depth first and tests the node itself before its children. appId must not be
    // empty: a node without "app_id" reads as an empty string and would match, beginning with the
    // root.
    if (node.value("app_id").toString() == appId) {
        return node;
    }
    // Sway keeps floating windows in a list apart from the tiled ones, and kSwayConfig makes
    // windows float, so both lists are searched. A missing list reads as an empty array.
    for (const char* children : {"nodes", "floating_nodes"}) {
        for (const QJsonValue& child : node.value(children).toArray()) {
            const QJsonObject found = FindNode(child.toObject(), appId);
            if (!found.isEmpty()) {
                return found;
            }
        }
    }
    return {};
}

}  // namespace

WaylandSession::WaylandSession(bool trayHost) {
    if (!m_root.isValid()) {
        m_error = "no temporary folder";
        return;
    }
    // The unprivileged user passes through the root to what it may use.
    ::chmod(QFile::encodeName(m_root.path()).constData(), 0755);
    m_runtime = m_root.filePath("runtime");
    m_home = m_root.filePath("home");
    m_programPath = m_root.filePath("bin");
    for (const QString& folder :
         {m_runtime, m_home, m_programPath, m_root.filePath("config"), m_root.filePath("logs")}) {
        QDir().mkpath(folder);
    }
    ::chmod(QFile::encodeName(m_root.filePath("logs")).constData(), 0700);
    ::chmod(QFile::encodeName(m_runtime).constData(), 0700);
    // Both folders are written to by the unprivileged user and so are handed over. The logs folder
    // is not: QProcess opens the log files in the test process, before the child gives up its
    // rights.
    Share(m_runtime);
    Share(m_home);
    for (const char* folder : {".local/state", ".config", ".cache"}) {
        QDir(m_home).mkpath(folder);
        Share(m_home + "/" + folder);
        // mkpath may have created the parent too: for ".local/state" that is ".local", which needs
        // the same owner. For ".config" the parent is the home folder, which already has it.
        Share(QFileInfo(m_home + "/" + folder).path());
    }
    // A sanitizer's reports name their frames through the symbolizer, the
    // one program of the machine's that a program under test may find.
    const QString symbolizer = QStandardPaths::findExecutable("llvm-symbolizer");
    if (!symbolizer.isEmpty()) {
        QFile::link(symbolizer, m_programPath + "/llvm-symbolizer");
    }
    // The order matters: the compositor's environment needs the bus address, and the panel's needs
    // the display and socket that StartCompositor finds. The first failure skips the rest, and the
    // destructor stops whatever did start.
    if (!StartBus() || !StartCompositor() || (trayHost && !StartTrayHost())) {
        return;
    }
}

WaylandSession::~WaylandSession() {
    // Programs under test go first, while the bus and the compositor still run. m_programs only
    // points at processes that m_processes owns, so the loop below meets them again and skips
    // those that have ended.
    for (QProcess* program : m_programs) {
        if (program->state() != QProcess::NotRunning) {
            program->kill();
            program->waitForFinished(3000);
        }
    }
    // The test's connection stays (the bus's end closes it): Qt's D-Bus
    // thread lets go of a connection only some time after it is closed.
    for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it) {
        QProcess& process = **it;
        if (process.state() == QProcess::NotRunning) {
            continue;
        }
        process.terminate();
        if (!process.waitForFinished(3000)) {
            process.kill();
            process.waitForFinished(3000);
        }
    }
}

void WaylandSession::WriteFile(const QString& path, const QByteArray& text) const {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(text);
    }
    file.close();
    ::chmod(QFile::encodeName(path).constData(), 0644);
}

// Changes the owner of this one path only, not of what lies in it or above it.
void WaylandSession::Share(const QString& path) const {
    if (::chown(QFile::encodeName(path).constData(), UnprivilegedUid(), UnprivilegedGid()) != 0) {
        // Run by an ordinary user, who owns the file already.
    }
}

QString WaylandSession::MakeFolder(const QString& name) const {
    const QString folder = m_home + "/" + name;
    QDir().mkpath(folder);
    Share(folder);
    return folder;
}

// Looks the connection up by name. Before StartBus has connected, this yields a connection object
// that is not connected, and not an error.
QDBusConnection WaylandSession::Bus() const {
    return QDBusConnection(m_busName);
}

QProcessEnvironment WaylandSession::ToolEnvironment() const {
    // Starts from the test's own environment so that the tools are found through its PATH. The
    // variables removed next would tie a process to the desktop the test was started from, or
    // override the platform or browser it picks.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "QT_QPA_PLATFORM", "BROWSER", "DEFAULT_BROWSER",
                             "XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID", "WAYLAND_DEBUG"}) {
        environment.remove(name);
    }
    environment.insert("HOME", m_home);
    environment.insert("XDG_RUNTIME_DIR", m_runtime);
    environment.insert("XDG_STATE_HOME", m_home + "/.local/state");
    environment.insert("XDG_CONFIG_HOME", m_home + "/.config");
    environment.insert("XDG_CACHE_HOME", m_home + "/.cache");
    environment.insert("XDG_SESSION_TYPE", "wayland");
    environment.insert("DBUS_SESSION_BUS_ADDRESS", m_busAddress);
    // Both values are found by StartCompositor. Until then the variables are left as they were
    // inherited.
    if (!m_waylandDisplay.isEmpty()) {
        environment.insert("WAYLAND_DISPLAY", m_waylandDisplay);
    }
    if (!m_swaySocket.isEmpty()) {
        environment.insert("SWAYSOCK", m_swaySocket);
    }
    return environment;
}

QProcessEnvironment WaylandSession::Environment() const {
    QProcessEnvironment environment = ToolEnvironment();
    // Replaces the inherited PATH, so a program under test finds by name only what lies in the
    // session's bin folder.
    environment.insert("PATH", m_programPath);
#if defined(__SANITIZE_ADDRESS__)
    // Qt's EGL integration opens Mesa's software driver, which is unloaded
    // at the end with an allocation of its own that LeakSanitizer can no
    // longer name or suppress. The window draws into shared memory and
    // needs none of it.
    environment.insert("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION", "none");
#endif
    return environment;
}

QProcess& WaylandSession::StartPart(const QString& program, const QStringList& arguments,
                                    const QProcessEnvironment& environment, const QString& log,
                                    const QString& workingDir) {
    auto process = std::make_unique<QProcess>();
    // Looked up before the fork: the child may make only async-signal-safe calls.
    const uid_t uid = UnprivilegedUid();
    const gid_t gid = UnprivilegedGid();
    // Runs in the child between fork and exec. The supplementary groups and the group id must
    // change before the user id, because after setuid the process no longer has the right to
    // change them. If any of the three fails, the child exits with 125 instead of running as the
    // superuser.
    process->setChildProcessModifier([id = m_group.Id(), uid, gid] {
        ProcessGroup::Join(id);
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) {
            ::_exit(125);
        }
    });
    process->setProcessEnvironment(environment);
    process->setWorkingDirectory(workingDir);
    // What the programs print goes to a log of each, so no pipe fills up.
    process->setStandardOutputFile(log);
    // Both streams share one file. Append keeps this second opening from truncating it.
    process->setStandardErrorFile(log, QIODevice::Append);
    process->setProperty("log", log);
    process->start(program, arguments);
    // The result is not checked here: a program that could not start is in state NotRunning, which
    // the callers' polls look for.
    process->waitForStarted(5000);
    // The vector holds pointers, so the returned reference, m_programs and m_panel stay valid when
    // it grows.
    m_processes.push_back(std::move(process));
    return *m_processes.back();
}

QProcess& WaylandSession::Start(const QString& program, const QStringList& arguments,
                                const QProcessEnvironment& environment, const QString& workingDir) {
    // Numbered by the programs started so far: the first writes to program-0.log, the second to
    // program-1.log.
    const QString log = m_root.filePath(
        QString("logs/program-%1.log").arg(static_cast<qulonglong>(m_programs.size())));
    QProcess& started = StartPart(program, arguments, environment, log, workingDir);
    m_programs.push_back(&started);
    return started;
}

// Finds the file through the property that StartPart set. The text holds both output streams and
// can be read while the program still runs; it is empty when the file cannot be opened.
QString WaylandSession::Log(const QProcess& program) const {
    QFile file(program.property("log").toString());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool WaylandSession::StartBus() {
    const QString socket = m_runtime + "/bus";
    const QString config = m_root.filePath("config/bus.conf");
    WriteFile(config, BusConfig(socket));
    QProcess& bus = StartPart("dbus-daemon", {"--config-file=" + config, "--nofork"},
                              ToolEnvironment(), m_root.filePath("logs/bus.log"));
    m_busAddress = "unix:path=" + socket;
    m_busName = "wayland-session-test";
    // A daemon that has already exited also ends the poll, to save waiting out the timeout. The
    // connection check after the poll tells that case from success.
    const bool up = PollUntil([&] {
        if (bus.state() == QProcess::NotRunning) {
            return true;
        }
        if (!QFile::exists(socket)) {
            return false;
        }
        // connectToBus returns an existing connection of the same name without trying again. A
        // failed attempt, or the connection an earlier session left open, must therefore be
        // dropped first.
        QDBusConnection::disconnectFromBus(m_busName);
        return QDBusConnection::connectToBus(m_busAddress, m_busName).isConnected();
    });
    if (!up || !Bus().isConnected()) {
        m_error = "the session bus did not come up (is dbus-daemon installed?)";
        return false;
    }
    return true;
}

bool WaylandSession::StartCompositor() {
    const QString config = m_root.filePath("config/sway.conf");
    WriteFile(config, kSwayConfig);
    QProcessEnvironment environment = ToolEnvironment();
    environment.insert("WLR_BACKENDS", "headless");
    environment.insert("WLR_LIBINPUT_NO_DEVICES", "1");
    // No GPU: the compositor draws on the processor.
    environment.insert("WLR_RENDERER", "pixman");
    QProcess& sway =
        StartPart("sway", {"-c", config}, environment, m_root.filePath("logs/sway.log"));
    // Up once its Wayland socket and its IPC socket are there and it answers.
    const bool up = PollUntil(
        [&] {
            if (sway.state() == QProcess::NotRunning) {
                return true;
            }
            const QDir runtime(m_runtime);
            // QDir::System is needed because sockets are not regular files and would otherwise not
            // be listed.
            const QStringList displays = runtime.entryList({"wayland-*"}, QDir::System);
            const QStringList ipc = runtime.entryList({"sway-ipc.*.sock"}, QDir::System);
            for (const QString& name : displays) {
                if (!name.endsWith(".lock")) {
                    m_waylandDisplay = name;
                }
            }
            if (m_waylandDisplay.isEmpty() || ipc.isEmpty()) {
                return false;
            }
            m_swaySocket = runtime.filePath(ipc.front());
            // The socket files can exist before sway answers, so a real query decides. "HEADLESS"
            // matches the output HEADLESS-1 that kSwayConfig sets up.
            return SwayMessage({"-t", "get_outputs"}).contains("HEADLESS");
        },
        15000);
    if (!up || sway.state() == QProcess::NotRunning) {
        m_error = "sway did not come up (is it installed?)";
        return false;
    }
    return true;
}

bool WaylandSession::StartTrayHost() {
    const QString config = m_root.filePath("config/panel.json");
    const QString style = m_root.filePath("config/panel.css");
    WriteFile(config, kPanelConfig);
    WriteFile(style, kPanelStyle);
    QProcess& panel = StartPart("waybar", {"-c", config, "-s", style}, ToolEnvironment(),
                                m_root.filePath("logs/panel.log"));
    // Set before the wait, so StopTrayHost can reach the panel whatever the outcome.
    m_panel = &panel;
    // Up once a host has registered with the watcher: only then does Qt
    // offer its tray icon.
    const bool up = PollUntil(
        [&] {
            if (panel.state() == QProcess::NotRunning) {
                return true;
            }
            // While no watcher is on the bus the call fails and yields an invalid QVariant, which
            // reads as false, so polling goes on.
            return WatcherProperty("IsStatusNotifierHostRegistered").toBool();
        },
        15000);
    if (!up || panel.state() == QProcess::NotRunning) {
        m_error = "waybar's tray did not come up as the notification area's host";
        return false;
    }
    return true;
}

QString WaylandSession::SwayMessage(const QStringList& arguments) {
    QProcess process;
    process.setChildProcessModifier([id = m_group.Id()] { ProcessGroup::Join(id); });
    process.setProcessEnvironment(ToolEnvironment());
    process.start("swaymsg", QStringList{"-s", m_swaySocket} + arguments);
    // A timeout, a failed start and a non-zero exit code all give an empty string, which callers
    // treat as no answer.
    if (!process.waitForFinished(10000) || process.exitCode() != 0) {
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

WaylandSession::Toplevel WaylandSession::FindToplevel(const QString& appId) {
    // An empty answer from swaymsg parses to an empty object, so a failed query looks the same as
    // a window that is not there.
    const QJsonObject node = FindNode(
        QJsonDocument::fromJson(SwayMessage({"-r", "-t", "get_tree"}).toUtf8()).object(), appId);
    Toplevel toplevel;
    if (node.isEmpty()) {
        return toplevel;
    }
    toplevel.mapped = true;
    toplevel.shell = node.value("shell").toString();
    toplevel.focused = node.value("focused").toBool();
    // The client's own surface: sway's rect adds its border.
    const QJsonObject rect = node.value("geometry").toObject();
    toplevel.rect = QRect(rect.value("x").toInt(), rect.value("y").toInt(),
                          rect.value("width").toInt(), rect.value("height").toInt());
    return toplevel;
}

bool WaylandSession::Type(const QStringList& wtypeArguments, const std::function<bool()>& ready,
                          const QString& then) {
    QProcess process;
    process.setChildProcessModifier([id = m_group.Id()] { ProcessGroup::Join(id); });
    process.setProcessEnvironment(ToolEnvironment());
    // "-" types what comes on its standard input as it comes.
    process.start("wtype", wtypeArguments + QStringList{"-"});
    // wtype keeps running while ready is polled, as its standard input is still open. An empty
    // ready counts as met at once. If ready never holds, nothing more is typed, but the steps
    // below still end the process.
    bool readied = process.waitForStarted(5000) && (!ready || PollUntil(ready));
    if (readied && !then.isEmpty()) {
        process.write(then.toUtf8());
        process.waitForBytesWritten(5000);
    }
    // End of input is what lets wtype finish; without it the wait below would run into its
    // timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    // The exit code means something only after a normal exit, so both are checked.
    return readied && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QVariant WaylandSession::WatcherProperty(const QString& name) {
    // A plain call: an interface object would introspect the watcher and
    // keep what it learnt with the connection.
    QDBusMessage get = QDBusMessage::createMethodCall(kWatcher, "/StatusNotifierWatcher",
                                                      "org.freedesktop.DBus.Properties", "Get");
    get.setArguments({QString(kWatcher), name});
    const QDBusMessage reply = Bus().call(get, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return {};
    }
    // Properties.Get wraps its result in a D-Bus variant, which has to be unwrapped to reach the
    // value itself.
    return reply.arguments().front().value<QDBusVariant>().variant();
}

// The list is empty both when no item is registered and when the watcher does not answer.
QStringList WaylandSession::RegisteredItems() {
    return WatcherProperty("RegisteredStatusNotifierItems").toStringList();
}

void WaylandSession::StopTrayHost() {
    // m_panel is null in a session without a tray host. The stopped process stays in m_processes,
    // where the destructor finds it ended; a second call does nothing.
    if (m_panel != nullptr && m_panel->state() != QProcess::NotRunning) {
        m_panel->terminate();
        if (!m_panel->waitForFinished(5000)) {
            m_panel->kill();
            m_panel->waitForFinished(3000);
        }
    }
}

bool WaylandSession::PollUntil(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before the clock, so it runs at least once and one that already
    // holds costs no sleep. Time spent inside it counts too: with 15000 ms, a test that begins at
    // 14990 and blocks for 5 seconds ends the poll near 20 seconds, and still succeeds if it
    // returns true.
    while (!condition()) {
        if (clock.elapsed() > timeoutMs) {
            return false;
        }
        // The test's own events meanwhile: a service of the test's own
        // answers on them.
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
    return true;
}
