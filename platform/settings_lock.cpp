// SPDX-License-Identifier: MIT
#include "platform/settings_lock.h"

#include <fcntl.h>
#include <poll.h>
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
#include <filesystem>
#include <system_error>
#include <thread>

namespace {

// Gives one process at a time ownership of a settings folder through flock, and lets another
// process ask the owning window to come forward. TryTake locks a file in the folder and writes the
// holder's text into it; a process that is refused reads that text to tell a window from a check
// and to get the window's socket path. TakeWithin repeats TryTake up to a time bound.
// RaiseSocketPath derives the socket path from the folder, and AskWindowToRaise sends a request to
// such a path and waits for the answer. The kernel drops a flock when its holder ends, so a
// leftover lock file blocks nobody.
constexpr const char kLockFileName[] = ".Tolvane.ini.lock";
constexpr const char kSettingsFileName[] = "Tolvane.ini";
constexpr const char kWindowPrefix[] = "window ";
constexpr const char kCheckText[] = "check\n";

// What the holder wrote, at most a few hundred bytes.
std::string ReadHolderText(const std::string& path) {
    // Closing this second descriptor does not disturb the holder: a flock belongs to the open file
    // it was taken on, not to the path.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return {};
    }
    char buffer[512];
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return count > 0 ? std::string(buffer, static_cast<size_t>(count)) : std::string();
}

// A write may take only part of the text, so it goes on from the bytes already done; an
// interrupted call is simply repeated.
bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t count = ::write(fd, text.data() + done, text.size() - done);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        done += static_cast<size_t>(count);
    }
    return true;
}

// The 64-bit FNV-1a hash. It depends on nothing but the bytes, so separate processes get the same
// number for the same folder text.
uint64_t Fnv1a(const std::string& text) {
    uint64_t hash = 14695981039346656037ull;
    for (const char c : text) {
        // Without the cast, a byte above 127 would be sign-extended where char is signed and would
        // change the upper bits too.
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

// A folder only this user can use: made with mode 0700 when missing, and
// refused when it is a link, someone else's, or open to others.
bool PrivateFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat info {};
    // lstat looks at a link itself instead of its target, so a link fails the folder test. The
    // mask 077 covers group and others: mode 0750 leaves 050 and is refused, 0700 leaves 0.
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

}  // namespace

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
        m_unavailable = other.m_unavailable;
        m_holder = other.m_holder;
        m_raiseSocket = std::move(other.m_raiseSocket);
        // The descriptor now has one owner; otherwise the destructor of the source would unlink
        // the lock file and close the descriptor under the new owner.
        other.m_fd = -1;
    }
    return *this;
}

std::string CSettingsLock::LockPath(const std::string& folder) {
    return (std::filesystem::path(folder) / kLockFileName).string();
}

bool CSettingsLock::TryTake(const std::string& folder, const std::string& holderText) {
    Release();
    m_unavailable = false;
    m_holder = LockHolder::None;
    m_raiseSocket.clear();
    m_path = LockPath(folder);
    // The file is removed by its holder when it lets go, so a lock taken on
    // a file that has meanwhile been removed (or replaced) is no lock: try
    // again on the file that now stands there.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // O_CLOEXEC keeps the descriptor out of programs this process starts, as an inherited copy
        // would hold the lock after this process has ended.
        const int fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno == EINTR) {
            continue;
        }
        if (fd < 0) {
            if (errno == EACCES || errno == EROFS || errno == EPERM) {
                return TakeOnSettingsFile(folder);  // a folder without write rights
            }
            m_unavailable = true;
            return false;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const bool busy = errno == EWOULDBLOCK;
            ::close(fd);
            if (!busy) {
                m_unavailable = true;
                return false;
            }
            const std::string text = ReadHolderText(m_path);
            // The line end proves the text is whole, since the holder empties the file before
            // writing and a reader may come in between. "window /r/a.sock\n" has 17 characters;
            // less the 7 of the prefix and the line end, 9 remain: "/r/a.sock". Other text, even
            // none, counts as a check.
            if (text.rfind(kWindowPrefix, 0) == 0 && text.size() > 1 && text.back() == '\n') {
                m_holder = LockHolder::Window;
                m_raiseSocket = text.substr(std::strlen(kWindowPrefix),
                                            text.size() - std::strlen(kWindowPrefix) - 1);
            } else {
                m_holder = LockHolder::Check;
            }
            return false;
        }
        struct stat held {};
        struct stat current {};
        // Example: this process opens inode 10, then the holder unlinks it and lets go. The flock
        // on 10 succeeds, but the path is now gone or names inode 11, so the descriptor is closed
        // and the loop starts over.
        if (::fstat(fd, &held) == 0 && ::stat(m_path.c_str(), &current) == 0 &&
            held.st_dev == current.st_dev && held.st_ino == current.st_ino) {
            // Clears what a holder that ended without Release left behind. The lock stands even if
            // the text cannot be written; others then see a check.
            if (::ftruncate(fd, 0) == 0) {
                WriteAll(fd, holderText);
            }
            m_fd = fd;
            return true;
        }
        ::close(fd);
    }
    // The attempts ran out without a lasting lock. This is reported as busy, not as unavailable,
    // so TakeWithin keeps trying.
    m_holder = LockHolder::Check;
    return false;
}

bool CSettingsLock::TakeOnSettingsFile(const std::string& folder) {
    m_path = (std::filesystem::path(folder) / kSettingsFileName).string();
    // Opened without O_CREAT, so a missing settings file makes locking unavailable. Read-only is
    // enough for flock.
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        m_unavailable = true;
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool busy = errno == EWOULDBLOCK;
        ::close(fd);
        m_unavailable = !busy;
        m_holder = LockHolder::Check;
        return false;
    }
    m_fd = fd;
    // Tells Release to leave the file alone, for here m_path names the user's settings and not a
    // lock file.
    m_onSettingsFile = true;
    return true;
}

void CSettingsLock::Release() {
    if (m_fd >= 0) {
        // Removed while still held, so nobody takes a lock on a file that is
        // about to disappear.
        if (!m_onSettingsFile) {
            ::unlink(m_path.c_str());
        }
        m_onSettingsFile = false;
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

bool TakeWithin(CSettingsLock& lock, const std::string& folder, const std::string& holderText,
                std::chrono::milliseconds bound, const std::function<bool()>& stop) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        // True also comes back when locking is unavailable, so a caller that needs to know whether
        // it holds the lock must ask the lock object. The first try comes before the deadline
        // check, so a bound of zero still makes one.
        if (lock.TryTake(folder, holderText) || lock.Unavailable()) {
            return true;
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
    if (xdg != nullptr && xdg[0] == '/' && PrivateFolder(xdg)) {
        runtime = xdg;
    } else {
        runtime = "/tmp/tolvane-" + std::to_string(::geteuid());
        if (!PrivateFolder(runtime)) {
            return {};
        }
    }
    char name[64];
    // The name always has 30 characters: 9 before the hash, 16 hexadecimal digits padded with
    // zeros, and 5 for ".sock".
    std::snprintf(name, sizeof name, "/tolvane-%016llx.sock",
                  static_cast<unsigned long long>(Fnv1a(canonicalFolder)));
    std::string path = runtime + name;
    // A path as long as sun_path would leave no room for the terminating zero, so it is refused
    // instead of cut to a different name.
    if (path.size() >= sizeof(sockaddr_un::sun_path)) {
        return {};
    }
    return path;
}

bool AskWindowToRaise(const std::string& socketPath, std::chrono::milliseconds timeout) {
    sockaddr_un address{};
    if (socketPath.empty() || socketPath.size() >= sizeof address.sun_path) {
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    bool raised = false;
    const size_t requestSize = std::strlen(kRaiseRequest);
    // MSG_NOSIGNAL: a window that closes the connection early must not end
    // this process with SIGPIPE.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, kRaiseRequest, requestSize, MSG_NOSIGNAL) == static_cast<ssize_t>(requestSize)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::string answer;
        while (answer.find('\n') == std::string::npos) {
            // Worked out afresh each turn, so an answer arriving in pieces cannot stretch the
            // timeout. A negative time must not reach poll, which would wait without limit.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd wait{fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) <= 0) {
                break;
            }
            char buffer[64];
            const ssize_t count = ::read(fd, buffer, sizeof buffer);
            if (count <= 0) {
                break;
            }
            answer.append(buffer, static_cast<size_t>(count));
        }
        // The whole answer has to match: a partial one after a timeout, or extra bytes behind it,
        // counts as not raised.
        raised = answer == kRaiseAnswer;
    }
    ::close(fd);
    return raised;
}
