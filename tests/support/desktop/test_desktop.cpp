// SPDX-License-Identifier: MIT
#include "tests/support/desktop/test_desktop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "tests/support/desktop/waits.h"

// Starts a virtual X server and, on request, openbox, trayer and a session bus, and stops them
// again. The constructor has to come first: it learns the display number from Xvfb and connects to
// it, and the rest is spawned with that display or checked over that connection. Spawn records
// each process in m_parts, and Stop reaps it and strikes out its pid there, so that no pid is
// signalled after it has been given back. A start counts once its effect can be seen from outside,
// such as a managed window or a socket, and what went wrong is left in m_error.
extern char** environ;

namespace {

// The notification area, as measured to work with Qt's tray icon.
const std::vector<std::string> kTrayer = {"trayer", "--edge",        "bottom",  "--align",
                                          "right",  "--widthtype",   "request", "--height",
                                          "28",     "--SetDockType", "true",    "--transparent",
                                          "false",  "--tint",        "0x404040"};

// Window 0 is refused even if listed, so a panel not found yet, which StartTray reports as 0, does
// not pass for a managed one.
bool Lists(const std::vector<uint32_t>& windows, uint32_t window) {
    return window != 0 && std::find(windows.begin(), windows.end(), window) != windows.end();
}

std::string ListText(const std::vector<uint32_t>& windows) {
    std::string text = "[";
    char id[16];
    for (const uint32_t window : windows) {
        // The text holds more than its bracket from the second id on, which is when a space goes
        // in front: 26 and 43 give "[0x1a 0x2b]". The longest piece takes 12 bytes with its
        // terminator, so 16 are enough.
        std::snprintf(id, sizeof id, "%s0x%x", text.size() > 1 ? " " : "", window);
        text += id;
    }
    return text + "]";
}

}  // namespace

TestDesktop::TestDesktop(int width, int height, int timeoutMs) {
    if (!StartServer(width, height, timeoutMs)) {
        return;
    }
    if (!m_x.Connect(m_display)) {
        m_error = "cannot connect to Xvfb on " + m_display;
        m_display.clear();
    }
}

TestDesktop::~TestDesktop() {
    // Last started first stopped; what is left of the group (a process one
    // of them started) goes with m_group.
    for (auto it = m_parts.rbegin(); it != m_parts.rend(); ++it) {
        Stop(it->pid, SIGTERM);
    }
}

void TestDesktop::Stop(pid_t pid, int signal) {
    // Needed for parts already reaped, whose pid is -1, and for spawns that failed: kill takes 0
    // for the caller's own process group and -1 for every process it may signal.
    if (pid <= 0) {
        return;
    }
    kill(pid, signal);
    int status = 0;
    // waitpid gives 0 while the child runs. Its pid means the child is reaped, and -1 that there
    // is no such child to wait for; both end the poll.
    const bool ended = PollFor([&] { return waitpid(pid, &status, WNOHANG) != 0; }, 3000);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    // Reaped: its number may go to another process now.
    for (Part& part : m_parts) {
        if (part.pid == pid) {
            part.pid = -1;
        }
    }
}

std::string TestDesktop::LogPath(const std::string& program) const {
    // Named after the display once there is one: desktop tests run side by
    // side, and each keeps its own logs.
    const char* folder = std::getenv("TOLVANE_TEST_ARTIFACTS");
    // The display ":99" and the program "/usr/bin/openbox" give "e2e-d99-openbox.log". Xvfb itself
    // is spawned before the display is known, so its log has no such part. Without a slash rfind
    // gives npos, and npos + 1 is 0, which keeps the whole name.
    const std::string display = m_display.empty() ? "" : "d" + m_display.substr(1) + "-";
    const std::string base = program.substr(program.rfind('/') + 1);
    return std::string(folder != nullptr ? folder : "/tmp") + "/e2e-" + display + base + ".log";
}

void TestDesktop::SetToolVariable(const std::string& name, const std::string& value) {
    m_toolVariables[name] = value;
}

std::vector<std::string> TestDesktop::ToolEnvironment() const {
    std::map<std::string, std::string> variables = m_toolVariables;
    // Set after the copy, so these two win over values given through SetToolVariable.
    variables["DISPLAY"] = m_display;
    variables["QT_QPA_PLATFORM"] = "xcb";
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        // An inherited entry is dropped when the map has its name, so no variable appears twice
        // with two values. WAYLAND_DISPLAY goes without a replacement: a toolkit that found it
        // could open its windows in the machine's own session.
        if (name != "WAYLAND_DISPLAY" && variables.count(name) == 0) {
            environment.push_back(text);
        }
    }
    for (const auto& [name, value] : variables) {
        environment.push_back(name + "=" + value);
    }
    return environment;
}

// Returns the pid, or -1 when the program could not be started, in which case nothing is recorded.
// argv and envp point into the caller's strings, which have to live until posix_spawnp returns.
pid_t TestDesktop::Spawn(const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment, int keepFd) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& variable : environment) {
        envp.push_back(const_cast<char*>(variable.c_str()));
    }
    envp.push_back(nullptr);
    const std::string log = LogPath(arguments[0]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    // Comes after the log is opened as standard output, so that both streams share one open file
    // and keep their order.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    if (keepFd >= 0) {
        // Onto itself: clears close-on-exec, so the child inherits it.
        posix_spawn_file_actions_adddup2(&actions, keepFd, keepFd);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (m_group.Id() > 0) {
        // The child enters the group as part of the spawn, so there is no moment at which it, or a
        // process it starts, runs outside it.
        posix_spawnattr_setpgroup(&attributes, m_group.Id());
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    }
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) {
        pid = -1;
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (pid > 0) {
        m_parts.push_back({arguments[0], pid});
    }
    return pid;
}

bool TestDesktop::StartServer(int width, int height, int timeoutMs) {
    int pipeFds[2];
    // Close-on-exec on both ends keeps them out of other children; Spawn lifts it for the write
    // end alone, in Xvfb.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        m_error = "pipe failed";
        return false;
    }
    // Xvfb writes the display number it chose and a line feed once it
    // accepts clients.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment.emplace_back(*entry);
    }
    // With -displayfd the server picks a free display number itself, so tests running side by side
    // do not compete for one. -noreset keeps it from starting over when its last client
    // disconnects.
    const pid_t server = Spawn({"Xvfb", "-displayfd", std::to_string(pipeFds[1]), "-screen", "0",
                                std::to_string(width) + "x" + std::to_string(height) + "x24",
                                "-nolisten", "tcp", "-noreset"},
                               environment, pipeFds[1]);
    // This copy has to be closed before reading: while it is open, an Xvfb that died would not
    // give end of file, and the loop would wait out its whole time.
    close(pipeFds[1]);
    std::string number;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(Scaled(timeoutMs));
    // The number can arrive in pieces, so reading goes on until the line feed. The time left is
    // worked out anew each round, which bounds the whole wait and not each read.
    while (server > 0 && number.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{pipeFds[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            m_error = "Xvfb reported no display in time";
            break;
        }
        char chunk[16];
        const ssize_t n = read(pipeFds[0], chunk, sizeof chunk);
        if (n <= 0) {
            m_error = "Xvfb ended before it reported a display (is it installed?)";
            break;
        }
        number.append(chunk, static_cast<size_t>(n));
    }
    close(pipeFds[0]);
    if (server <= 0) {
        m_error = "cannot start Xvfb (is it installed?)";
    }
    if (!m_error.empty()) {
        return false;
    }
    m_display = ":" + number.substr(0, number.find('\n'));
    return true;
}

bool TestDesktop::StartWindowManager() {
    Tries managers("openbox start", 3);
    std::string seen;
    while (managers.Next()) {
        // A fresh probe is mapped for each try, since openbox may miss a window mapped while it
        // was still starting up. That makes up to 3 starts with up to 5 probes of 2 s each.
        const pid_t manager = Spawn({"openbox", "--sm-disable"}, ToolEnvironment());
        // Probes one after another while this openbox has its time, each
        // given 2 s to be managed.
        Tries probes("window manager probe", 5);
        bool managed = false;
        while (!managed && probes.Next()) {
            const uint32_t probe = m_x.MapWindow("tolvane-desktop-probe");
            managed =
                PollFor([&] { return Lists(m_x.RootWindows("_NET_CLIENT_LIST"), probe); }, 2000);
            m_x.DestroyWindow(probe);
            if (managed) {
                probes.Succeeded();
                // Gone from the list once destroyed, or openbox is not
                // keeping track of its windows.
                if (!PollFor([&] { return !Lists(m_x.RootWindows("_NET_CLIENT_LIST"), probe); },
                             5000)) {
                    m_error = "openbox still lists the probe window it was shown: " +
                              ListText(m_x.RootWindows("_NET_CLIENT_LIST"));
                    return false;
                }
            }
        }
        if (managed) {
            managers.Succeeded();
            return true;
        }
        seen = probes.Failed("supporting window " +
                             ListText(m_x.RootWindows("_NET_SUPPORTING_WM_CHECK")) +
                             ", managed windows " + ListText(m_x.RootWindows("_NET_CLIENT_LIST")) +
                             ", openbox " + (kill(manager, 0) == 0 ? "runs" : "has ended"));
        // Gone before the next start, because one display takes one window manager at a time.
        Stop(manager, SIGKILL);
    }
    m_error = managers.Failed(seen);
    return false;
}

bool TestDesktop::StartTray() {
    Tries trays("tray host start", 5);
    const auto panel = [this] {
        for (const XWindowInfo& window : m_x.Tree()) {
            if (window.windowClass == "trayer" && window.instance == "panel") {
                return window.id;
            }
        }
        return uint32_t{0};
    };
    std::string seen;
    while (trays.Next()) {
        const pid_t tray = Spawn(kTrayer, ToolEnvironment());
        // Up once openbox manages the panel: then it handles the windows of
        // the programs under test as they come.
        uint32_t shown = 0;
        if (PollFor(
                [&] {
                    shown = panel();
                    // Both are needed: the client list shows that openbox handles the panel, and
                    // the selection is how programs find the tray to dock their icons in.
                    return Lists(m_x.RootWindows("_NET_CLIENT_LIST"), shown) &&
                           m_x.SelectionOwned("_NET_SYSTEM_TRAY_S0");
                },
                3000)) {
            trays.Succeeded();
            return true;
        }
        seen = std::string("panel ") + (shown != 0 ? "made" : "not made") + ", managed windows " +
               ListText(m_x.RootWindows("_NET_CLIENT_LIST")) + ", tray selection " +
               (m_x.SelectionOwned("_NET_SYSTEM_TRAY_S0") ? "owned" : "not owned");
        Stop(tray, SIGKILL);
    }
    m_error = trays.Failed(seen);
    return false;
}

void TestDesktop::StopTray() {
    for (Part& part : m_parts) {
        // Starts that were given up leave parts with a pid of -1 behind, so the running one has to
        // be picked out.
        if (part.program == "trayer" && part.pid > 0) {
            Stop(part.pid, SIGTERM);
        }
    }
}

bool TestDesktop::StartSessionBus(const std::string& socket) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment.emplace_back(*entry);
    }
    // --nofork keeps the daemon in the spawned process, so the recorded pid is the one Stop has to
    // signal.
    if (Spawn({"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + socket},
              environment) <= 0) {
        return false;
    }
    struct stat info {};
    // The socket's file appearing is the sign that the daemon is up, so the path must not exist
    // beforehand: an old file would count at once.
    return PollFor([&] { return stat(socket.c_str(), &info) == 0; }, 10000);
}
