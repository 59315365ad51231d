// SPDX-License-Identifier: MIT
#include "tests/e2e/desktop_session.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <cstdlib>

namespace {

// The notification area, as measured to work with Qt's tray icon.
const QStringList kTrayerArguments = {
    "--edge", "bottom",        "--align", "right",         "--widthtype", "request", "--height",
    "28",     "--SetDockType", "true",    "--transparent", "false",       "--tint",  "0x404040"};

// One line of "xwininfo -root -tree": id, class pair, size and absolute place.
struct TreeWindow {
    QString instance;
    QString windowClass;
    QRect rect;
};

std::vector<TreeWindow> ParseTree(const QString& tree) {
    // 0x600010 "tolvane": ("tolvane" "tolvane")  22x26+0+0  +1001+741
    static const QRegularExpression line(
        R"re(0x[0-9a-f]+ .*\("([^"]*)" "([^"]*)"\)\s+(\d+)x(\d+)[+-]\d+[+-]\d+\s+\+(-?\d+)\+(-?\d+))re");
    std::vector<TreeWindow> windows;
    for (const QString& text : tree.split('\n')) {
        const QRegularExpressionMatch match = line.match(text);
        if (match.hasMatch()) {
            windows.push_back({match.captured(1), match.captured(2),
                               QRect(match.captured(5).toInt(), match.captured(6).toInt(),
                                     match.captured(3).toInt(), match.captured(4).toInt())});
        }
    }
    return windows;
}

}  // namespace

DesktopSession::DesktopSession(QSize screen) {
    // A sanitizer's reports name their frames through the symbolizer, the one
    // program of the machine's that the program under test may find.
    const QString symbolizer = QStandardPaths::findExecutable("llvm-symbolizer");
    if (!symbolizer.isEmpty()) {
        QFile::link(symbolizer, m_programDir.filePath("llvm-symbolizer"));
    }
    if (!StartServer(screen)) {
        return;
    }
    // The window manager is up once it has named its supporting window. On
    // a busy machine it has now and then failed to do so: a window manager
    // that has not come up in time is ended and started once more.
    bool managed = false;
    for (int attempt = 0; attempt < 3 && !managed; ++attempt) {
        QProcess& manager = StartPart("openbox", {"--sm-disable"}, ToolEnvironment());
        managed = PollUntil([this] {
            return Run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id");
        });
        if (!managed) {
            manager.kill();
            manager.waitForFinished(3000);
        }
    }
    if (!managed) {
        m_error = "openbox did not come up";
        return;
    }
    // Up once the window manager manages the tray's panel: then it handles
    // the windows of the programs under test as they come. A window mapped
    // while openbox is still starting can be passed over for good, so a
    // tray whose panel is not managed soon makes way for another.
    const auto panelManaged = [this] {
        for (const TreeWindow& window : ParseTree(Run("xwininfo", {"-root", "-tree"}))) {
            if (window.windowClass == "trayer" && window.instance == "panel") {
                return Run("xprop", {"-root", "_NET_CLIENT_LIST"}).contains("# 0x");
            }
        }
        return false;
    };
    for (int attempt = 0; attempt < 5; ++attempt) {
        QProcess& tray = StartPart("trayer", kTrayerArguments, ToolEnvironment());
        if (PollUntil(panelManaged, 3000)) {
            return;
        }
        tray.kill();
        tray.waitForFinished(3000);
    }
    m_error = "trayer did not come up";
}

DesktopSession::~DesktopSession() {
    // The programs under test first, killed; then, last started first
    // stopped, the tray, the window manager and the server. What is left of
    // the group (a process one of them started) goes with m_group.
    for (QProcess* program : m_programs) {
        if (program->state() != QProcess::NotRunning) {
            program->kill();
            program->waitForFinished(3000);
        }
    }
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

bool DesktopSession::StartServer(QSize screen) {
    // Xvfb writes the display number it chose once it accepts clients.
    QProcess& server = StartPart(
        "Xvfb",
        {"-displayfd", "1", "-screen", "0",
         QString("%1x%2x24").arg(screen.width()).arg(screen.height()), "-nolisten", "tcp"},
        QProcessEnvironment::systemEnvironment());
    QString number;
    if (!PollUntil(
            [&] {
                server.waitForReadyRead(50);
                number += QString::fromLatin1(server.readAllStandardOutput());
                return number.contains('\n') || server.state() == QProcess::NotRunning;
            },
            10000) ||
        !number.contains('\n')) {
        m_error = "Xvfb reported no display (is it installed?)";
        return false;
    }
    m_display = ":" + number.trimmed();
    return true;
}

QProcessEnvironment DesktopSession::ToolEnvironment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", m_display);
    environment.remove("WAYLAND_DISPLAY");
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("XDG_STATE_HOME", m_stateDir.path());
    return environment;
}

QProcessEnvironment DesktopSession::Environment() const {
    QProcessEnvironment environment = ToolEnvironment();
    environment.insert("PATH", m_programDir.path());
    environment.remove("BROWSER");
    environment.remove("DEFAULT_BROWSER");
    environment.insert("DBUS_SESSION_BUS_ADDRESS", m_busAddress.isEmpty()
                                                       ? "unix:path=" + m_busDir.filePath("no-bus")
                                                       : m_busAddress);
    return environment;
}

void DesktopSession::Adopt(QProcess& process) const {
    process.setChildProcessModifier([id = m_group.Id()] { ProcessGroup::Join(id); });
}

QString DesktopSession::Run(const QString& program, const QStringList& arguments, int timeoutMs) {
    QProcess process;
    Adopt(process);
    process.setProcessEnvironment(ToolEnvironment());
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

QProcess& DesktopSession::Start(const QString& program, const QStringList& arguments,
                                const QProcessEnvironment& environment, const QString& workingDir) {
    QProcess& started = StartPart(program, arguments, environment, workingDir);
    m_programs.push_back(&started);
    return started;
}

QProcess& DesktopSession::StartPart(const QString& program, const QStringList& arguments,
                                    const QProcessEnvironment& environment,
                                    const QString& workingDir) {
    auto process = std::make_unique<QProcess>();
    Adopt(*process);
    process->setProcessEnvironment(environment);
    // What the programs print goes to a log of each beside the screenshots,
    // so no pipe fills up; only the X server's display number is read.
    const QString log = LogPath(program);
    if (program != "Xvfb") {
        process->setStandardOutputFile(log);
    }
    process->setStandardErrorFile(log, QIODevice::Append);
    if (!workingDir.isEmpty()) {
        process->setWorkingDirectory(workingDir);
    }
    process->start(program, arguments);
    process->waitForStarted(5000);
    m_processes.push_back(std::move(process));
    return *m_processes.back();
}

QString DesktopSession::LogPath(const QString& program) const {
    // Named after the display once there is one: desktop tests run side by
    // side, and each keeps its own logs.
    const QString display = m_display.isEmpty() ? QString() : "d" + m_display.mid(1) + "-";
    return qEnvironmentVariable("TOLVANE_TEST_ARTIFACTS", QDir::tempPath()) + "/e2e-" + display +
           QFileInfo(program).fileName() + ".log";
}

void DesktopSession::StopTray() {
    for (const std::unique_ptr<QProcess>& process : m_processes) {
        if (process->program() == "trayer" && process->state() != QProcess::NotRunning) {
            process->terminate();
            process->waitForFinished(3000);
        }
    }
}

QString DesktopSession::StartSessionBus() {
    // A socket at a path of the test's own, so the address is known without
    // reading it from the daemon.
    const QString socket = m_busDir.filePath("bus");
    StartPart("dbus-daemon", {"--session", "--nofork", "--address=unix:path=" + socket},
              QProcessEnvironment::systemEnvironment());
    if (!PollUntil([&] { return QFileInfo::exists(socket); })) {
        return {};
    }
    m_busAddress = "unix:path=" + socket;
    return m_busAddress;
}

QImage DesktopSession::Screenshot() {
    QProcess import;
    Adopt(import);
    import.setProcessEnvironment(ToolEnvironment());
    import.start("import", {"-window", "root", "png:-"});
    if (!import.waitForFinished(10000)) {
        import.kill();
        import.waitForFinished(1000);
        return {};
    }
    return QImage::fromData(import.readAllStandardOutput(), "PNG");
}

unsigned long DesktopSession::FindMainWindow(const QString& title) {
    const QString pattern =
        "^" + QRegularExpression::escape(title) + QString::fromUtf8("( \u2014 .+)?$");
    const QString ids = Run("xdotool", {"search", "--onlyvisible", "--name", pattern});
    return ids.split('\n', Qt::SkipEmptyParts).value(0).toULong();
}

unsigned long DesktopSession::WaitForMainWindow(const QString& title) {
    unsigned long window = 0;
    PollUntil([&] {
        window = FindMainWindow(title);
        return window != 0;
    });
    return window;
}

unsigned long DesktopSession::FindVisibleWindow(const QString& title) {
    const QString pattern = "^" + QRegularExpression::escape(title) + "$";
    const QString ids = Run("xdotool", {"search", "--onlyvisible", "--name", pattern});
    return ids.split('\n', Qt::SkipEmptyParts).value(0).toULong();
}

bool DesktopSession::IsViewable(unsigned long window) {
    return Run("xwininfo", {"-id", QString::number(window)}).contains("Map State: IsViewable");
}

QRect DesktopSession::WindowRect(unsigned long window) {
    const QString info = Run("xwininfo", {"-id", QString::number(window)});
    auto value = [&](const char* label) {
        static const QRegularExpression number(R"(-?\d+)");
        const qsizetype at = info.indexOf(QLatin1String(label));
        return at < 0 ? 0 : number.match(info, at + int(strlen(label))).captured(0).toInt();
    };
    return QRect(value("Absolute upper-left X:"), value("Absolute upper-left Y:"), value("Width:"),
                 value("Height:"));
}

QRect DesktopSession::TrayIconRect(const QString& windowClass) {
    const std::vector<TreeWindow> windows = ParseTree(Run("xwininfo", {"-root", "-tree"}));
    QRect panel;
    for (const TreeWindow& window : windows) {
        if (window.windowClass == "trayer" && window.instance == "panel") {
            panel = window.rect;
        }
    }
    for (const TreeWindow& window : windows) {
        if (window.windowClass == windowClass && panel.contains(window.rect.center())) {
            return window.rect;
        }
    }
    return {};
}

QRect DesktopSession::ShownTrayIconRect(const QString& windowClass, QImage* shot) {
    const QRect first = TrayIconRect(windowClass);
    if (first.isEmpty()) {
        return {};
    }
    const QImage screen = Screenshot();
    if (shot != nullptr) {
        *shot = screen;
    }
    if (TrayIconRect(windowClass) != first) {
        return {};
    }
    // The tray's background is one flat colour (its tint); the icon's
    // picture is not.
    const QColor background = screen.isNull() ? QColor() : screen.pixelColor(first.topLeft());
    int drawn = 0;
    const QRect inside = first.intersected(screen.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor c = screen.pixelColor(x, y);
            drawn += std::abs(c.red() - background.red()) +
                                 std::abs(c.green() - background.green()) +
                                 std::abs(c.blue() - background.blue()) >
                             60
                         ? 1
                         : 0;
        }
    }
    return drawn * 4 > first.width() * first.height() ? first : QRect();
}

QString DesktopSession::ProgramLogTail(const QProcess& program, int lines) const {
    QFile log(LogPath(program.program()));
    if (!log.open(QIODevice::ReadOnly)) {
        return "(no log at " + log.fileName() + ")";
    }
    const QStringList all = QString::fromLocal8Bit(log.readAll()).split('\n');
    return all.mid(std::max<qsizetype>(0, all.size() - lines)).join('\n');
}

QRect DesktopSession::ShownPopupRect(const QString& windowClass, unsigned long except,
                                     const QRect& area, int minHeight) {
    const QString ids = Run("xdotool", {"search", "--onlyvisible", "--classname", windowClass});
    for (const QString& id : ids.split('\n', Qt::SkipEmptyParts)) {
        const QRect rect = WindowRect(id.toULong());
        if (id.toULong() != except && !rect.isEmpty() && rect.height() > minHeight &&
            !area.contains(rect.center())) {
            return rect;
        }
    }
    return {};
}

QRect DesktopSession::HideBehindTrayIcon(unsigned long window, const QString& windowClass) {
    Run("xdotool", {"windowminimize", QString::number(window)});
    QRect icon;
    PollUntil([&] {
        icon = ShownTrayIconRect(windowClass);
        return !icon.isEmpty() && !IsViewable(window);
    });
    return IsViewable(window) ? QRect() : icon;
}

bool DesktopSession::CloseWithAltF4(unsigned long window, QProcess& program) {
    return PollUntil(
        [&] {
            if (IsViewable(window)) {
                Run("xdotool", {"windowactivate", "--sync", QString::number(window)});
                Run("xdotool", {"key", "alt+F4"});
            }
            return program.waitForFinished(300);
        },
        10000);
}

bool DesktopSession::ClickUntil(const QPoint& at, const QString& button,
                                const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        Run("xdotool",
            {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", button});
        const int left = timeoutMs - static_cast<int>(clock.elapsed());
        if (PollUntil(done, std::clamp(left, 0, 2500))) {
            return true;
        }
        if (clock.elapsed() >= timeoutMs) {
            return false;
        }
    }
}

bool DesktopSession::PollUntil(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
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
