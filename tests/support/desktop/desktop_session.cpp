// SPDX-License-Identifier: MIT
#include "tests/support/desktop/desktop_session.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <cstdlib>

#include "tests/support/desktop/waits.h"

namespace {

// Runs a test's programs on a private desktop and answers what the test asks about its windows.
// The constructor brings up the window manager, then the tray, and copies the display and the
// error text; a test reads Error, takes Environment and hands it to Start. Window questions go to
// the desktop's X connection afresh at each call, so an answer can be out of date by the next one,
// and the waiting methods repeat them through PollUntil. Programs and their logs are kept until
// the destructor, which kills what still runs and then searches the logs for sanitizer reports.
QString RectText(const QRect& rect) {
    return QString("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

}  // namespace

DesktopSession::DesktopSession(QSize screen) : m_desktop(screen.width(), screen.height()) {
    // A sanitizer's reports name their frames through the symbolizer, the one
    // program of the machine's that the program under test may find.
    const QString symbolizer = QStandardPaths::findExecutable("llvm-symbolizer");
    if (!symbolizer.isEmpty()) {
        // A symbolic link, so the folder holds this one name and nothing else from the place where
        // the symbolizer is installed.
        QFile::link(symbolizer, m_programDir.filePath("llvm-symbolizer"));
    }
    // Has to precede StartWindowManager: a process gets its variables when it is spawned, so
    // openbox would not see one set later.
    m_desktop.SetToolVariable("XDG_STATE_HOME", m_stateDir.path().toStdString());
    // The tray comes second because StartTray waits for its panel in the window manager's client
    // list, which stays empty without openbox.
    if (m_desktop.Running() && m_desktop.StartWindowManager()) {
        m_desktop.StartTray();
    }
    m_display = QString::fromStdString(m_desktop.Display());
    // Copied once. A later failure, such as a session bus that does not start, shows in that
    // call's return value and not here.
    m_error = QString::fromStdString(m_desktop.Error());
}

DesktopSession::~DesktopSession() {
    // The programs under test first, killed; the desktop's own programs
    // then go with m_desktop.
    for (const std::unique_ptr<QProcess>& program : m_programs) {
        // Killed before the logs are read, so that a report is not searched for while its program
        // is still printing it.
        if (program->state() != QProcess::NotRunning) {
            program->kill();
            program->waitForFinished(3000);
        }
    }
    static const QRegularExpression report(
        "WARNING: ThreadSanitizer|ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:");
    for (const QString& path : m_programLogs) {
        QFile log(path);
        if (!log.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QString text = QString::fromLocal8Bit(log.readAll());
        const QRegularExpressionMatch found = report.match(text);
        // One failure per log, quoting up to 4000 characters from the first match on; further
        // reports in the same log show only as far as they fall into that stretch.
        if (found.hasMatch()) {
            ADD_FAILURE() << "a program under test reported (" << path.toStdString() << "):\n"
                          << text.mid(found.capturedStart(), 4000).toStdString();
        }
    }
}

QProcessEnvironment DesktopSession::ToolEnvironment() const {
    QProcessEnvironment environment;
    for (const std::string& variable : m_desktop.ToolEnvironment()) {
        // Split at the first equals sign, since a value may hold more of them: "A=b=c" becomes A
        // with the value "b=c".
        const size_t equals = variable.find('=');
        environment.insert(QString::fromStdString(variable.substr(0, equals)),
                           QString::fromStdString(variable.substr(equals + 1)));
    }
    return environment;
}

// Reads the bus address at the time of the call: an environment taken before StartSessionBus keeps
// naming the socket where nothing listens, so start the bus first.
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
    // The modifier runs in the child between fork and exec. It captures the group's number by
    // value, so it touches neither this session nor its desktop there.
    process.setChildProcessModifier([id = m_desktop.ProcessGroupId()] { ProcessGroup::Join(id); });
}

// An empty result has several causes: the command printed nothing, could not be started, or ran
// out of time and was killed. Its standard error is not returned. Unlike Start it gets the
// machine's PATH, which is how xdotool is found.
QString DesktopSession::Run(const QString& program, const QStringList& arguments, int timeoutMs) {
    QProcess process;
    Adopt(process);
    process.setProcessEnvironment(ToolEnvironment());
    process.start(program, arguments);
    if (!process.waitForFinished(Scaled(timeoutMs))) {
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

QProcess& DesktopSession::Start(const QString& program, const QStringList& arguments,
                                const QProcessEnvironment& environment, const QString& workingDir) {
    auto process = std::make_unique<QProcess>();
    Adopt(*process);
    process->setProcessEnvironment(environment);
    // What the program prints goes to a log beside the desktop's, so no
    // pipe fills up; a second start of the same program adds to its log.
    const QString log = LogPath(program);
    // Whether this session has used the log before decides between emptying it and adding to it;
    // this also keeps each path once in m_programLogs, so a report is not failed twice. Logs go by
    // the program's base name, so two programs of the same name in different folders share one.
    const bool first =
        std::find(m_programLogs.begin(), m_programLogs.end(), log) == m_programLogs.end();
    if (first) {
        m_programLogs.push_back(log);
    }
    process->setStandardOutputFile(log, first ? QIODevice::Truncate : QIODevice::Append);
    process->setStandardErrorFile(log, QIODevice::Append);
    if (!workingDir.isEmpty()) {
        process->setWorkingDirectory(workingDir);
    }
    process->start(program, arguments);
    // The result is not passed on: a program that could not be started comes back as a QProcess
    // that is not running, which the caller can see from its state.
    process->waitForStarted(Scaled(5000));
    m_programs.push_back(std::move(process));
    // The reference stays good when further programs are started: the vector may move its
    // pointers, but the QProcess each one owns stays where it is.
    return *m_programs.back();
}

QString DesktopSession::LogPath(const QString& program) const {
    return QString::fromStdString(m_desktop.LogPath(program.toStdString()));
}

void DesktopSession::StopTray() {
    m_desktop.StopTray();
}

QString DesktopSession::StartSessionBus() {
    // A socket at a path of the test's own, so the address is known without
    // reading it from the daemon.
    const QString socket = m_busDir.filePath("bus");
    if (!m_desktop.StartSessionBus(socket.toStdString())) {
        return {};
    }
    m_busAddress = "unix:path=" + socket;
    return m_busAddress;
}

QImage DesktopSession::Screenshot() {
    return m_desktop.X().Screenshot();
}

std::vector<unsigned long> DesktopSession::FindVisibleWindows(const QRegularExpression& title) {
    std::vector<unsigned long> found;
    for (const XWindowInfo& window : m_desktop.X().Tree()) {
        if (window.viewable && title.match(QString::fromStdString(window.name)).hasMatch()) {
            found.push_back(window.id);
        }
    }
    return found;
}

unsigned long DesktopSession::FindMainWindow(const QString& title) {
    // The title is escaped so that its dots match only dots. With "Tolvane 0.820" the pattern
    // takes that title alone or followed by a dash and a folder, but not "Tolvane 0.8201", which
    // the anchors rule out.
    const QRegularExpression pattern("^" + QRegularExpression::escape(title) +
                                     QString::fromUtf8("( \u2014 .+)?$"));
    const std::vector<unsigned long> found = FindVisibleWindows(pattern);
    return found.empty() ? 0 : found.front();
}

unsigned long DesktopSession::WaitForMainWindow(const QString& title) {
    unsigned long window = 0;
    // The last reading is kept in window, so when time runs out it is still 0 and that is what the
    // caller gets.
    PollUntil([&] {
        window = FindMainWindow(title);
        return window != 0;
    });
    return window;
}

unsigned long DesktopSession::FindVisibleWindow(const QString& title) {
    const std::vector<unsigned long> found =
        FindVisibleWindows(QRegularExpression("^" + QRegularExpression::escape(title) + "$"));
    return found.empty() ? 0 : found.front();
}

bool DesktopSession::IsViewable(unsigned long window) {
    return m_desktop.X().Window(static_cast<uint32_t>(window)).viewable;
}

QRect DesktopSession::WindowRect(unsigned long window) {
    return m_desktop.X().Window(static_cast<uint32_t>(window)).rect;
}

QString DesktopSession::WindowName(unsigned long window) {
    return QString::fromStdString(m_desktop.X().Window(static_cast<uint32_t>(window)).name);
}

bool DesktopSession::FrameExtents(unsigned long window, QMargins* frame) {
    // Left, right, top, bottom.
    const std::vector<uint32_t> sides =
        m_desktop.X().Values(static_cast<uint32_t>(window), "_NET_FRAME_EXTENTS");
    // The property lists left, right, top, bottom, while QMargins takes left, top, right, bottom,
    // hence the indexes 0, 2, 1, 3. Values 1, 1, 20, 5 become a left of 1, a top of 20, a right of
    // 1 and a bottom of 5.
    if (sides.size() != 4) {
        *frame = QMargins();
        return false;
    }
    *frame = QMargins(int(sides[0]), int(sides[2]), int(sides[1]), int(sides[3]));
    return true;
}

std::vector<unsigned long> DesktopSession::Stacking() {
    const std::vector<uint32_t> ids = m_desktop.X().RootWindows("_NET_CLIENT_LIST_STACKING");
    return {ids.begin(), ids.end()};
}

unsigned long DesktopSession::ActiveWindow() {
    const std::vector<uint32_t> ids = m_desktop.X().RootWindows("_NET_ACTIVE_WINDOW");
    return ids.empty() ? 0 : ids.front();
}

std::vector<unsigned long> DesktopSession::PropertyValues(unsigned long window,
                                                          const char* property) {
    const std::vector<uint32_t> values =
        m_desktop.X().Values(static_cast<uint32_t>(window), property);
    return {values.begin(), values.end()};
}

// Two passes over one reading of the tree, because the panel can come after the icon in it. An
// icon counts when its centre lies in the panel, which tells it from the program's other windows
// of the same class. Without a panel the rectangle stays null, contains no point, and the result
// is empty.
QRect DesktopSession::TrayIconRect(const QString& windowClass) {
    const std::vector<XWindowInfo> windows = m_desktop.X().Tree();
    QRect panel;
    for (const XWindowInfo& window : windows) {
        if (window.windowClass == "trayer" && window.instance == "panel") {
            panel = window.rect;
        }
    }
    for (const XWindowInfo& window : windows) {
        if (window.windowClass == windowClass.toStdString() &&
            panel.contains(window.rect.center())) {
            return window.rect;
        }
    }
    return {};
}

QRect DesktopSession::ShownTrayIconRect(const QString& windowClass, QImage* shot) {
    // The order matters: place, screenshot, place again. Equal places on both sides of the
    // screenshot show that the picture was taken with the icon there; a difference gives an empty
    // result, and the caller polls again.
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
    // Clipped to the screen so that no pixel outside the image is read. A null screenshot leaves
    // nothing to walk over, so drawn stays 0 and the result is empty.
    const QRect inside = first.intersected(screen.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor c = screen.pixelColor(x, y);
            // A pixel counts as drawn when its three channel differences add up to more than 60.
            // Against a background of 64, 64, 64 a pixel of 84, 84, 84 adds up to exactly 60 and
            // does not count; 85, 84, 84 does.
            drawn += std::abs(c.red() - background.red()) +
                                 std::abs(c.green() - background.green()) +
                                 std::abs(c.blue() - background.blue()) >
                             60
                         ? 1
                         : 0;
        }
    }
    // More than a quarter of the icon's area must be drawn: for 28 by 28, which is 784 pixels, at
    // least 197.
    return drawn * 4 > first.width() * first.height() ? first : QRect();
}

QString DesktopSession::ProgramLogTail(const QProcess& program, int lines) const {
    QFile log(LogPath(program.program()));
    if (!log.open(QIODevice::ReadOnly)) {
        return "(no log at " + log.fileName() + ")";
    }
    const QStringList all = QString::fromLocal8Bit(log.readAll()).split('\n');
    // The lower bound keeps a short log whole: with 5 entries and 15 wanted, the start would be
    // -10 and becomes 0.
    return all.mid(std::max<qsizetype>(0, all.size() - lines)).join('\n');
}

QString DesktopSession::ShownWindowsText(const QString& windowClass) {
    QString text;
    for (const XWindowInfo& window : m_desktop.X().Tree()) {
        // Compares the instance, the first part of WM_CLASS, whereas TrayIconRect compares the
        // class part; a name that fits one need not fit the other.
        if (window.viewable && window.instance == windowClass.toStdString()) {
            text += QString("0x%1 %2; ").arg(window.id, 0, 16).arg(RectText(window.rect));
        }
    }
    return text.isEmpty() ? "none" : text;
}

QRect DesktopSession::ShownPopupRect(const QString& windowClass, unsigned long except,
                                     const QRect& area, int minHeight) {
    for (const XWindowInfo& window : m_desktop.X().Tree()) {
        if (window.viewable && window.instance == windowClass.toStdString() &&
            window.id != except && !window.rect.isEmpty() && window.rect.height() > minHeight &&
            !area.contains(window.rect.center())) {
            return window.rect;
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
    // Minimised but without a settled icon also gives an empty result, since icon then holds the
    // last, empty reading.
    return IsViewable(window) ? QRect() : icon;
}

testing::AssertionResult DesktopSession::CloseWithAltF4(unsigned long window, QProcess& program) {
    const auto ended = [&] {
        // The state is asked first because waitForFinished returns false for a process that is no
        // longer running. The short wait also lets QProcess notice the end.
        return program.state() == QProcess::NotRunning || program.waitForFinished(20);
    };
    Tries keys("Alt+F4 on the window", 4);
    while (IsViewable(window) && keys.Next()) {
        Run("xdotool", {"windowactivate", "--sync", QString::number(window)});
        Run("xdotool", {"key", "alt+F4"});
        if (PollUntil([&] { return ended() || !IsViewable(window); }, 2500)) {
            break;
        }
    }
    // Reached with the keys used up, the window gone or the program ended; only a window still
    // shown by a running program is a failure here.
    if (IsViewable(window) && !ended()) {
        return testing::AssertionFailure()
               << keys.Failed("the window still shown, the program running; active window " +
                              std::to_string(ActiveWindow()) + " (the window is " +
                              std::to_string(window) + ")");
    }
    keys.Succeeded();
    if (!PollUntil(ended)) {
        return testing::AssertionFailure()
               << "the window is gone but the program still runs; its last words:\n"
               << ProgramLogTail(program).toStdString();
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult DesktopSession::ClickUntil(const QPoint& at, const QString& button,
                                                    const std::function<bool()>& done) {
    Tries clicks("click " + button.toStdString() + " at " + std::to_string(at.x()) + "," +
                     std::to_string(at.y()),
                 4);
    while (clicks.Next()) {
        // The click comes before the first look at done, so a state that held beforehand does not
        // spare the program a click. Each click has 2500 ms, scaled, to take effect.
        m_desktop.X().Click(at, button.toInt());
        if (PollUntil(done, 2500)) {
            clicks.Succeeded();
            return testing::AssertionSuccess();
        }
    }
    return testing::AssertionFailure()
           << clicks.Failed("the awaited state never came; the program's windows shown: " +
                            ShownWindowsText("tolvane").toStdString());
}

bool DesktopSession::WaitForEnd(QProcess& program, int timeoutMs) {
    return program.state() == QProcess::NotRunning || program.waitForFinished(Scaled(timeoutMs));
}

bool DesktopSession::PollUntil(const std::function<bool()>& condition, int timeoutMs) {
    // The test's own events meanwhile: a service of the test's own answers
    // on them.
    return PollFor(condition, timeoutMs, [] { QCoreApplication::processEvents(); });
}
