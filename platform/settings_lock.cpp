// SPDX-License-Identifier: MIT
#include "platform/settings_lock.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <thread>

#include "platform/private_files.h"
#include "platform/raise_request.h"
#include "platform/settings_folder.h"
#include "platform/whole_file.h"

namespace {

constexpr const char kWindowPrefix[] = "window ";
constexpr const char kCheckText[] = "check\n";
// The first line of a lock file made by exclusive create: "pid P S", the
// holder's process id and start time.
constexpr const char kProcessPrefix[] = "pid ";
// A lock file made by exclusive create that does not yet name its holder is
// being written, unless it is this old.
constexpr time_t kUnwrittenLockAge = 10;

LockCall g_lockCall = nullptr;  // null: flock

int CallLock(int fd, int operation) {
    return g_lockCall != nullptr ? g_lockCall(fd, operation) : ::flock(fd, operation);
}

// What the holder wrote, at most a few hundred bytes.
std::string ReadHolderText(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return {};
    }
    char buffer[512];
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return count > 0 ? std::string(buffer, static_cast<size_t>(count)) : std::string();
}

// When the process started, in clock ticks since boot; 0 when not known.
unsigned long long ProcessStartTime(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const std::string stat = ReadHolderText(path);
    // The name in parentheses may hold blanks; the fields after it do not.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    const char* field = stat.c_str() + close + 1;
    // The start time is field 22; the fields after the name begin at 3.
    for (int number = 3; number < 22 && *field != '\0'; ++number) {
        field = std::strchr(field + 1, ' ');
        if (field == nullptr) {
            return 0;
        }
    }
    return std::strtoull(field, nullptr, 10);
}

std::string ProcessLine() {
    const pid_t pid = ::getpid();
    return kProcessPrefix + std::to_string(pid) + " " + std::to_string(ProcessStartTime(pid)) +
           "\n";
}

// Whether the process a lock file's first line names still runs: the same
// process id and, where it can be read, the same start time (an id the
// system has handed to another process since is no holder).
bool NamedProcessRuns(const std::string& text) {
    if (text.rfind(kProcessPrefix, 0) != 0) {
        return false;
    }
    char* end = nullptr;
    const long pid = std::strtol(text.c_str() + std::strlen(kProcessPrefix), &end, 10);
    if (pid <= 0 || end == nullptr || *end != ' ') {
        return false;
    }
    const unsigned long long start = std::strtoull(end + 1, nullptr, 10);
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) {
        return false;
    }
    const unsigned long long now = ProcessStartTime(static_cast<pid_t>(pid));
    return start == 0 || now == 0 || now == start;
}

bool SameFile(int fd, const std::string& path) {
    struct stat held {};
    struct stat current {};
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &current) == 0 &&
           held.st_dev == current.st_dev && held.st_ino == current.st_ino;
}

}  // namespace

void SetSettingsLockCall(LockCall call) {
    g_lockCall = call;
}

CSettingsLock::~CSettingsLock() {
    Release();
}

CSettingsLock::CSettingsLock(CSettingsLock&& other) noexcept {
    *this = std::move(other);
}

CSettingsLock& CSettingsLock::operator=(CSettingsLock&& other) noexcept {
    if (this != &other) {
        Release();
        m_fd = other.m_fd;
        m_path = std::move(other.m_path);
        m_onSettingsFile = other.m_onSettingsFile;
        m_exclusive = other.m_exclusive;
        m_unavailable = other.m_unavailable;
        m_problem = std::move(other.m_problem);
        m_holder = other.m_holder;
        m_raiseSocket = std::move(other.m_raiseSocket);
        other.m_fd = -1;
    }
    return *this;
}

std::string CSettingsLock::LockPath(const std::string& folder) {
    const std::filesystem::path written = WrittenPath(SettingsFilePath(folder));
    return (written.parent_path() / ("." + written.filename().string() + ".lock")).string();
}

void CSettingsLock::Refuse(std::string problem) {
    m_problem = std::move(problem);
    m_holder = LockHolder::None;
}

void CSettingsLock::ReadHolder() {
    std::string text = ReadHolderText(m_path);
    if (text.rfind(kProcessPrefix, 0) == 0) {
        const size_t lineEnd = text.find('\n');
        text.erase(0, lineEnd == std::string::npos ? text.size() : lineEnd + 1);
    }
    if (text.rfind(kWindowPrefix, 0) == 0 && text.size() > 1 && text.back() == '\n') {
        m_holder = LockHolder::Window;
        m_raiseSocket =
            text.substr(std::strlen(kWindowPrefix), text.size() - std::strlen(kWindowPrefix) - 1);
    } else {
        m_holder = LockHolder::Check;
    }
}

bool CSettingsLock::TryTake(const std::string& folder, const std::string& holderText) {
    Release();
    m_unavailable = false;
    m_problem.clear();
    m_holder = LockHolder::None;
    m_raiseSocket.clear();
    const std::string settingsFile = WrittenPath(SettingsFilePath(folder));
    m_path = LockPath(folder);
    // The file is removed by its holder when it lets go, so a lock taken on
    // a file that has meanwhile been removed (or replaced) is no lock: try
    // again on the file that now stands there.
    for (int attempt = 0; attempt < 100; ++attempt) {
        constexpr int kOpenFlags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
        int fd = ::open(m_path.c_str(), kOpenFlags | O_CREAT | O_EXCL, 0600);
        const bool created = fd >= 0;
        const bool existed = fd < 0 && errno == EEXIST;
        if (existed) {
            fd = ::open(m_path.c_str(), kOpenFlags);
        }
        if (fd < 0) {
            const int error = errno;
            // Removed by its holder between the two opens: try again.
            if (error == EINTR || (existed && error == ENOENT)) {
                continue;
            }
            if (error == EACCES || error == EROFS || error == EPERM) {
                return TakeOnSettingsFile(settingsFile);  // a folder without write rights
            }
            if (error == ENOENT || error == ENOTDIR) {
                m_unavailable = true;  // no folder: nothing can be saved there
                return false;
            }
            if (error == ELOOP || error == EISDIR || error == ENXIO) {
                Refuse(m_path + " is not a regular file, so the settings cannot be locked");
            } else {
                Refuse("the settings lock " + m_path + " cannot be opened (" +
                       std::strerror(error) + ")");
            }
            return false;
        }
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(fd);
            Refuse(m_path + " is not a regular file, so the settings cannot be locked");
            return false;
        }
        if (CallLock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            if (error == EWOULDBLOCK || error == EINTR) {
                ::close(fd);
                if (error == EINTR) {
                    continue;
                }
                ReadHolder();
                return false;
            }
            bool retry = false;
            if (TakeExclusive(fd, created, holderText, retry)) {
                return true;
            }
            if (retry) {
                continue;
            }
            return false;
        }
        if (SameFile(fd, m_path)) {
            if (::ftruncate(fd, 0) == 0) {
                WriteAll(fd, holderText);
            }
            m_fd = fd;
            return true;
        }
        ::close(fd);
    }
    m_holder = LockHolder::Check;
    return false;
}

bool CSettingsLock::TakeExclusive(int fd, bool created, const std::string& holderText,
                                  bool& retry) {
    if (created) {
        // Made by this call and by nobody else: held from now on.
        if (WriteAll(fd, ProcessLine() + holderText) && ::fsync(fd) == 0) {
            m_fd = fd;
            m_exclusive = true;
            return true;
        }
        ::close(fd);
        ::unlink(m_path.c_str());
        Refuse("the settings lock " + m_path + " cannot be written");
        return false;
    }
    // Judged by the file this call opened, whatever stands at the path by now.
    struct stat info {};
    const bool known = ::fstat(fd, &info) == 0;
    char buffer[512];
    const ssize_t count = ::pread(fd, buffer, sizeof buffer, 0);
    ::close(fd);
    const std::string text = count > 0 ? std::string(buffer, static_cast<size_t>(count)) : "";
    const bool named = text.rfind(kProcessPrefix, 0) == 0 && text.find('\n') != std::string::npos;
    // A file being written right now does not name its holder yet; one that
    // names nobody (empty, or garbage: its maker was killed before it wrote
    // it) is stale once it is this old.
    const bool young = !known || std::time(nullptr) - info.st_mtime < kUnwrittenLockAge;
    if ((named && NamedProcessRuns(text)) || (!named && young)) {
        ReadHolder();
        return false;
    }
    // Its holder is gone. Of several starts that found it so, one at a time
    // removes it, under a second lock file made by exclusive create, and
    // only while the stale file is still the one at the path: a newer one
    // made meanwhile is another start's lock and stays.
    const std::string breaking = m_path + ".break";
    const int guard =
        ::open(breaking.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (guard < 0) {
        struct stat other {};
        // One left by a start that was killed while it removed a stale file.
        if (errno == EEXIST && ::lstat(breaking.c_str(), &other) == 0 &&
            std::time(nullptr) - other.st_mtime >= kUnwrittenLockAge) {
            ::unlink(breaking.c_str());
            retry = true;
            return false;
        }
        m_holder = LockHolder::Check;
        return false;
    }
    struct stat current {};
    if (::lstat(m_path.c_str(), &current) == 0 && current.st_dev == info.st_dev &&
        current.st_ino == info.st_ino) {
        ::unlink(m_path.c_str());
    }
    ::unlink(breaking.c_str());
    ::close(guard);
    retry = true;
    return false;
}

bool CSettingsLock::TakeOnSettingsFile(const std::string& settingsFile) {
    m_path = settingsFile;
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        m_unavailable = true;
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        m_unavailable = true;  // no settings file: nothing can be saved here
        return false;
    }
    if (CallLock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            m_holder = LockHolder::Check;
        } else {
            // No flock, and no room beside the file for a lock file of the
            // other kind.
            Refuse("the settings file " + m_path + " cannot be locked (" + std::strerror(error) +
                   ") and its folder has no room for a lock file");
        }
        return false;
    }
    m_fd = fd;
    m_onSettingsFile = true;
    return true;
}

void CSettingsLock::Release() {
    if (m_fd >= 0) {
        // Removed while still held, so nobody takes a lock on a file that is
        // about to disappear. A lock file of the exclusive kind is removed
        // only while it is still this one.
        if (!m_onSettingsFile && (!m_exclusive || SameFile(m_fd, m_path))) {
            ::unlink(m_path.c_str());
        }
        m_onSettingsFile = false;
        m_exclusive = false;
        ::close(m_fd);
        m_fd = -1;
    }
}

std::string WindowHolderText(const std::string& raiseSocket) {
    return kWindowPrefix + raiseSocket + "\n";
}

std::string CheckHolderText() {
    return kCheckText;
}

std::chrono::milliseconds LockWaitBound() {
    if (const char* text = std::getenv("TOLVANE_LOCK_WAIT_MS"); text != nullptr && *text) {
        char* end = nullptr;
        const long long value = std::strtoll(text, &end, 10);
        if (*end == '\0' && value >= 0) {
            return std::chrono::milliseconds(value);
        }
    }
    return std::chrono::minutes(2);
}

bool TakeWithin(CSettingsLock& lock, const std::string& folder, const std::string& holderText,
                std::chrono::milliseconds bound, const std::function<bool()>& stop) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (lock.TryTake(folder, holderText) || lock.Unavailable()) {
            return true;
        }
        if (lock.Refused()) {
            return false;
        }
        if ((stop && stop()) || std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::string CanonicalFolder(const std::string& folder) {
    std::error_code error;
    // Resolves links, so different spellings of one folder give the same text and hence the same
    // socket name. A folder that cannot be resolved is only tidied as text: "/a/b/../c" becomes
    // "/a/c".
    std::filesystem::path path = std::filesystem::canonical(folder, error);
    if (error) {
        path = std::filesystem::absolute(folder, error).lexically_normal();
    }
    return path.string();
}

std::string RaiseSocketPath(const std::string& canonicalFolder) {
    std::string runtime;
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg != nullptr && xdg[0] == '/' && IsPrivateFolder(xdg)) {
        runtime = xdg;
    } else {
        // Made, or taken when it is this user's own, without following a link.
        runtime = "/tmp/tolvane-" + std::to_string(::geteuid());
        std::string problem;
        if (!OpenPrivateFolder(runtime, 1, problem)) {
            return {};
        }
    }
    std::string path = runtime + "/tolvane-" + SettingsFolderHash(canonicalFolder) + ".sock";
    if (path.size() >= sizeof(sockaddr_un::sun_path)) {
        return {};
    }
    return path;
}

namespace {

enum class RaiseReply {
    Raised,
    Other,    // no connection, another answer, or none in time
    Dropped,  // the window closed the connection without a word
};

RaiseReply SendRaiseRequest(const std::string& socketPath, std::chrono::milliseconds timeout,
                            const std::string& request) {
    sockaddr_un address{};
    if (socketPath.empty() || socketPath.size() >= sizeof address.sun_path) {
        return RaiseReply::Other;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return RaiseReply::Other;
    }
    RaiseReply reply = RaiseReply::Other;
    // MSG_NOSIGNAL: a window that closes the connection early must not end
    // this process with SIGPIPE.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::string answer;
        bool closed = false;
        while (answer.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd wait{fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) <= 0) {
                break;
            }
            char buffer[64];
            const ssize_t count = ::read(fd, buffer, sizeof buffer);
            if (count <= 0) {
                closed = count == 0;
                break;
            }
            answer.append(buffer, static_cast<size_t>(count));
        }
        if (answer == kRaiseAnswer) {
            reply = RaiseReply::Raised;
        } else if (answer.empty() && closed) {
            reply = RaiseReply::Dropped;
        }
    }
    ::close(fd);
    return reply;
}

}  // namespace

bool AskWindowToRaise(const std::string& socketPath, std::chrono::milliseconds timeout,
                      const std::string& activationToken) {
    const RaiseReply reply =
        SendRaiseRequest(socketPath, timeout, RaiseRequestLine(activationToken));
    // The window of an earlier version knows only the plain request and
    // closes the connection on one with a token: it is asked plainly.
    if (reply == RaiseReply::Dropped && IsPassableActivationToken(activationToken)) {
        return SendRaiseRequest(socketPath, timeout, kRaiseRequest) == RaiseReply::Raised;
    }
    return reply == RaiseReply::Raised;
}
