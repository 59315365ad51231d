// SPDX-License-Identifier: MIT
#include "render/browser_process.h"

#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include "render/browser_lookup.h"

// Runs a headless browser as a child process and exchanges NUL-terminated messages with it over
// two pipes. Start makes a private profile folder, imports the certificates of CURL_CA_BUNDLE into
// it and forks the browser with the pipes as descriptors 3 and 4. Send and Read then work against
// a deadline on the parent's non-blocking ends, and Read keeps bytes beyond the current message in
// m_pending for its next call. End closes the pipes, kills the process group and removes the
// folder; Start calls it first, and again when a later step fails.
extern char** environ;

namespace {

using Clock = CBrowserProcess::Clock;

// The room Read adds to m_pending before each read; a longer message is gathered over several
// rounds.
constexpr std::size_t kReadBlock = 65536;

// Turns a deadline into a poll timeout from 0 to most. The lower bound matters: poll takes a
// negative timeout as "wait forever", which a deadline already past would otherwise give. The
// callers loop, so a wait cut to most is repeated until the deadline.
int RemainingMs(Clock::time_point deadline, int most) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<long long>(0, std::min<long long>(left, most)));
}

// nftw stops its walk at the first nonzero result, so one entry that stays must not be reported.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    return ::remove(path) == 0 ? 0 : 0;  // go on: remove what can be removed
}

void RemoveTree(const std::string& folder) {
    if (!folder.empty()) {
        // FTW_DEPTH visits the entries before their folder, since remove takes only an empty
        // folder. FTW_PHYS does not follow symbolic links, so a link is removed and its target
        // stays.
        nftw(folder.c_str(), &RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
}

// The environment for a child: this process's, with HOME the profile
// folder (the browser keeps its NSS database under it).
std::vector<std::string> ChildEnvironment(const std::string& home) {
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        // Comparing with the "=" keeps variables whose names merely begin with HOME. The old entry
        // is dropped so that the child does not get two.
        if (std::strncmp(*entry, "HOME=", 5) != 0) {
            entries.emplace_back(*entry);
        }
    }
    entries.push_back("HOME=" + home);
    return entries;
}

// Builds the null-terminated array that exec expects. The pointers lead into texts, so those
// strings must outlive the result and stay unchanged while it is in use.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

int OpenPidFd(pid_t pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

// Waits until the process behind pidFd has ended, at most until deadline.
bool WaitForEnd(int pidFd, Clock::time_point deadline) {
    if (pidFd < 0) {
        return false;
    }
    // A process descriptor becomes readable when its process ends. This does not reap the process,
    // so the callers still need waitpid.
    pollfd entry{pidFd, POLLIN, 0};
    while (true) {
        const int ready = poll(&entry, 1, RemainingMs(deadline, 1000));
        if (ready > 0) {
            return true;
        }
        if ((ready < 0 && errno != EINTR) || Clock::now() >= deadline) {
            return false;
        }
    }
}

// Runs a helper program (certutil) to its end, at most 10 s, with its
// output thrown away; true when it exited with 0.
bool RunHelper(std::vector<std::string> arguments, std::vector<std::string> environment) {
    // Both lists are taken by value, so these pointers refer to strings that last until the
    // function returns.
    std::vector<char*> argv = Pointers(arguments);
    std::vector<char*> envp = Pointers(environment);
    const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t pid = fork();
    if (pid == 0) {
        // A group of its own lets the kill below, with its negative id, reach whatever the helper
        // has started too.
        setpgid(0, 0);
        if (devNull >= 0) {
            dup2(devNull, 0);
            dup2(devNull, 1);
            dup2(devNull, 2);
        }
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    if (devNull >= 0) {
        close(devNull);
    }
    if (pid < 0) {
        return false;
    }
    const int pidFd = OpenPidFd(pid);
    if (!WaitForEnd(pidFd, Clock::now() + std::chrono::seconds(10))) {
        kill(-pid, SIGKILL);
    }
    if (pidFd >= 0) {
        close(pidFd);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A helper killed at the time limit ended by a signal, so WIFEXITED is false; one that could
    // not be executed left with 127. Both count as failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The certificates of a PEM file, each as its own PEM text.
std::vector<std::string> PemCertificates(const std::string& file) {
    // A file that cannot be opened gives an empty text and so an empty list, which ImportCaBundle
    // reports as holding no certificate.
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
    constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
    std::vector<std::string> certificates;
    std::size_t at = 0;
    while ((at = text.find(kBegin, at)) != std::string::npos) {
        const std::size_t end = text.find(kEnd, at);
        // A block without its end line is dropped, while the complete ones before it are kept.
        if (end == std::string::npos) {
            break;
        }
        certificates.push_back(text.substr(at, end + kEnd.size() - at) + "\n");
        at = end + kEnd.size();
    }
    return certificates;
}

}  // namespace

// Needs the profile folder to exist. With CURL_CA_BUNDLE unset or empty there is nothing to
// import, which counts as success.
bool CBrowserProcess::ImportCaBundle(std::string& error) {
    const char* bundle = std::getenv("CURL_CA_BUNDLE");
    if (bundle == nullptr || *bundle == '\0') {
        return true;
    }
    const std::vector<std::string> certificates = PemCertificates(bundle);
    if (certificates.empty()) {
        error = std::string("Error: the CA file ") + bundle + " holds no certificate";
        return false;
    }
    const std::string database = "sql:" + m_profile + "/.pki/nssdb";
    const std::vector<std::string> environment = ChildEnvironment(m_profile);
    // mkdir makes one level at a time, so .pki comes first. The database must exist before the
    // certificates can be added below.
    if (mkdir((m_profile + "/.pki").c_str(), 0700) != 0 ||
        mkdir((m_profile + "/.pki/nssdb").c_str(), 0700) != 0 ||
        !RunHelper({"certutil", "-d", database, "-N", "--empty-password"}, environment)) {
        error =
            "Error: the browser cannot be given the CA file (is certutil from libnss3-tools "
            "installed?)";
        return false;
    }
    for (std::size_t i = 0; i < certificates.size(); ++i) {
        const std::string file = m_profile + "/ca-" + std::to_string(i) + ".pem";
        // The unnamed stream is closed at the end of this statement, so the file is complete
        // before certutil opens it. It lies in the profile and goes with it.
        std::ofstream(file, std::ios::binary) << certificates[i];
        if (!RunHelper({"certutil", "-d", database, "-A", "-t", "C,,", "-n",
                        "ca-" + std::to_string(i), "-i", file},
                       environment)) {
            error = std::string("Error: the browser cannot be given the CA file ") + bundle;
            return false;
        }
    }
    return true;
}

// True means only that the fork succeeded. If the executable cannot be run, the child exits with
// 127, its pipe ends close and Read reports kEnded.
bool CBrowserProcess::Start(const std::string& executable, std::string& error) {
    End(false);
    const char* tmp = std::getenv("TMPDIR");
    std::string folder =
        std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/tolvane-browser-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) {  // made with mode 0700
        error = "Error: no private folder for the browser: " + std::string(std::strerror(errno));
        return false;
    }
    // Set only once the folder exists, because End removes whatever m_profile names.
    m_profile = folder;
    if (!ImportCaBundle(error)) {
        End(false);
        return false;
    }

    // With --remote-debugging-pipe the browser reads commands from descriptor 3 and writes replies
    // to 4, which the child sets up before exec.
    std::vector<std::string> arguments = {
        executable,
        "--headless",
        "--remote-debugging-pipe",
        "--user-data-dir=" + m_profile,
        "--no-first-run",
        "--no-default-browser-check",
        "--disable-extensions",
        "--disable-sync",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-default-apps",
        "--disable-breakpad",
        "--mute-audio",
        "--hide-scrollbars",
        "--deny-permission-prompts",
        "--block-new-web-contents",
    };
    // Chromium's sandbox cannot start as root.
    if (geteuid() == 0) {
        arguments.push_back("--no-sandbox");
    }
    // Gives the first of the names that has a value; a variable set to nothing is passed over like
    // an unset one.
    const auto proxyOf = [](std::initializer_list<const char*> names) {
        for (const char* name : names) {
            const char* value = std::getenv(name);
            if (value != nullptr && *value != '\0') {
                return std::string(value);
            }
        }
        return std::string();
    };
    // The same variables libcurl reads (http_proxy in lower case only).
    const std::string all = proxyOf({"ALL_PROXY", "all_proxy"});
    std::string httpProxy = proxyOf({"http_proxy"});
    std::string httpsProxy = proxyOf({"HTTPS_PROXY", "https_proxy"});
    if (httpProxy.empty()) {
        httpProxy = all;
    }
    if (httpsProxy.empty()) {
        httpsProxy = all;
    }
    // With http_proxy "a:1", ALL_PROXY "b:2" and no HTTPS proxy set, this becomes
    // "http=a:1;https=b:2".
    std::string proxies;
    if (!httpProxy.empty()) {
        proxies += "http=" + httpProxy;
    }
    if (!httpsProxy.empty()) {
        proxies += (proxies.empty() ? "" : ";") + ("https=" + httpsProxy);
    }
    if (!proxies.empty()) {
        arguments.push_back("--proxy-server=" + proxies);
        std::string bypass = proxyOf({"NO_PROXY", "no_proxy"});
        // NO_PROXY separates hosts with commas, the browser's list with semicolons.
        for (char& c : bypass) {
            c = c == ',' ? ';' : c;
        }
        if (!bypass.empty()) {
            arguments.push_back("--proxy-bypass-list=" + bypass);
        }
    }
    arguments.push_back("about:blank");
    // Built before the fork, so that the child has no memory to allocate.
    std::vector<std::string> environment = ChildEnvironment(m_profile);
    std::vector<char*> argv = Pointers(arguments);
    std::vector<char*> envp = Pointers(environment);

    // The -1 marks what was never opened: if the second pipe2 fails, only the first pair is
    // closed.
    int commands[2] = {-1, -1};
    int replies[2] = {-1, -1};
    if (pipe2(commands, O_CLOEXEC) != 0 || pipe2(replies, O_CLOEXEC) != 0) {
        error = "Error: no pipe for the browser: " + std::string(std::strerror(errno));
        for (int fd : {commands[0], commands[1], replies[0], replies[1]}) {
            if (fd >= 0) {
                close(fd);
            }
        }
        End(false);
        return false;
    }
    // Copies above the descriptors the child sets, so that moving one to 3
    // or 4 never overwrites the other.
    const int childRead = fcntl(commands[0], F_DUPFD_CLOEXEC, 10);
    // Were replies[1] itself 3, the child's first dup2 would overwrite it; were commands[0] 3,
    // dup2 would change nothing and leave close-on-exec set. From 10 up neither can happen.
    const int childWrite = fcntl(replies[1], F_DUPFD_CLOEXEC, 10);
    close(commands[0]);
    close(replies[1]);
    const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls until exec.
        setpgid(0, 0);
        // Ends with the thread that started it, should this process die
        // before it could end the browser.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (devNull >= 0) {
            dup2(devNull, 0);
            dup2(devNull, 1);
            dup2(devNull, 2);
        }
        // dup2 clears close-on-exec on 3 and 4 only, so the other pipe ends vanish at exec.
        if (childRead < 0 || childWrite < 0 || dup2(childRead, 3) != 3 ||
            dup2(childWrite, 4) != 4) {
            _exit(127);
        }
        // The signal mask survives exec, so signals blocked in the calling thread would stay
        // blocked in the browser.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // The parent must give up the child's ends: while it held the write end, Read would never see
    // the end of the stream after the browser has gone.
    for (int fd : {childRead, childWrite, devNull}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    if (pid < 0) {
        error = "Error: the browser " + executable + " cannot be started: " + std::strerror(errno);
        close(commands[1]);
        close(replies[0]);
        End(false);
        return false;
    }
    setpgid(pid, pid);  // as the child does, whichever runs first
    m_pid = pid;
    // May be -1; WaitForEnd then returns at once and End kills without a grace period.
    m_pidFd = OpenPidFd(pid);
    m_toBrowser = commands[1];
    m_fromBrowser = replies[0];
    // Non-blocking, so that the waiting is done in poll, where the deadline applies.
    fcntl(m_toBrowser, F_SETFL, O_NONBLOCK);
    fcntl(m_fromBrowser, F_SETFL, O_NONBLOCK);
    m_pending.clear();
    return true;
}

// False can come after part of the message has already been written, so the browser may hold an
// unfinished message.
bool CBrowserProcess::Send(const std::string& message, Clock::time_point deadline) {
    if (m_toBrowser < 0) {
        return false;
    }
    // A browser that has gone must not end this process with SIGPIPE: the
    // signal is held for this thread during the write and dropped after.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    // The NUL ends the message, so message must not contain one itself.
    const std::string framed = message + '\0';
    std::size_t sent = 0;
    bool ok = true;
    while (sent < framed.size()) {
        const ssize_t n = write(m_toBrowser, framed.data() + sent, framed.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // The pipe is full: wait for room in steps of at most a second, then try the write again
        // until the deadline has passed.
        if (n < 0 && errno == EAGAIN) {
            pollfd entry{m_toBrowser, POLLOUT, 0};
            if (Clock::now() < deadline && poll(&entry, 1, RemainingMs(deadline, 1000)) >= 0) {
                continue;
            }
        }
        ok = false;
        break;
    }
    // The failed write left SIGPIPE pending. It is taken here, without waiting, because restoring
    // the old mask first would deliver it.
    if (!ok && errno == EPIPE) {
        const timespec now{0, 0};
        sigtimedwait(&pipeSignal, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return ok;
}

CBrowserProcess::ReadResult CBrowserProcess::Read(std::string& message, Clock::time_point deadline,
                                                  const std::atomic<bool>* cancel,
                                                  std::size_t maxBytes) {
    while (true) {
        // Looking here first hands out messages that have already arrived, even after a cancel,
        // the deadline or the browser's end.
        const std::size_t end = m_pending.find('\0');
        if (end != std::string::npos) {
            message.assign(m_pending, 0, end);
            m_pending.erase(0, end + 1);
            // With maxBytes 10, a text of 10 bytes is a message and one of 11 is too long. The
            // long one has been taken out of m_pending, so the next call starts at the message
            // after it.
            return end > maxBytes ? ReadResult::kTooLong : ReadResult::kMessage;
        }
        // No end in sight and already over the limit: stop here, which keeps m_pending from
        // growing without bound.
        if (m_pending.size() > maxBytes) {
            return ReadResult::kTooLong;
        }
        if (cancel != nullptr && cancel->load()) {
            return ReadResult::kCancelled;
        }
        if (m_fromBrowser < 0) {
            return ReadResult::kEnded;
        }
        if (Clock::now() >= deadline) {
            return ReadResult::kTimeout;
        }
        pollfd entry{m_fromBrowser, POLLIN, 0};
        // At most 100 ms at a time, so that a cancel is noticed soon even when the deadline is far
        // off.
        const int ready = poll(&entry, 1, RemainingMs(deadline, 100));
        if (ready <= 0) {
            continue;
        }
        // Read straight into the pending text: the check pass's stack is small.
        const std::size_t had = m_pending.size();
        m_pending.resize(had + kReadBlock);
        const ssize_t n = read(m_fromBrowser, m_pending.data() + had, kReadBlock);
        // Cuts the text back to what was really read; after an error n is -1 and the old length
        // returns, so no filler zeros are mistaken for message ends.
        m_pending.resize(had + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        if (n > 0) {
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            return ReadResult::kEnded;
        }
    }
}

// Each part is skipped when there is nothing to end, so a call before any Start, or a second one,
// does no harm.
void CBrowserProcess::End(bool gently) {
    for (int* fd : {&m_toBrowser, &m_fromBrowser}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
    if (m_pid > 0) {
        // With its pipe closed the browser closes itself; what is left of
        // the group then (or at once, without a grace) is killed. The
        // leader is reaped only after that, so the group's id cannot have
        // been given to anything else meanwhile.
        if (gently) {
            WaitForEnd(m_pidFd, Clock::now() + std::chrono::milliseconds(1000));
        }
        kill(-m_pid, SIGKILL);
        int status = 0;
        while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        // Forgotten once reaped, since the system may then give the id to another process that a
        // later End would kill.
        m_pid = -1;
    }
    if (m_pidFd >= 0) {
        close(m_pidFd);
        m_pidFd = -1;
    }
    // Comes after the kill, so that the browser is no longer writing files into the folder being
    // emptied.
    RemoveTree(m_profile);
    m_profile.clear();
    m_pending.clear();
}
