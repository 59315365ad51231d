// SPDX-License-Identifier: MIT
#include "platform/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace {

// Compared with all twelve mode bits in OpenPrivateFolderAt, so a set-group-ID or sticky bit also
// counts as a difference. mkdirat reduces this mode by the umask, which that comparison then puts
// right.
constexpr mode_t kPrivateMode = 0700;

// Builds the path shown in messages: "" and "a" give "a", "/" and "a" give "/a", "/a" and "b" give
// "/a/b".
std::string Joined(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/') {
        return folder + name;
    }
    return folder + "/" + name;
}

// One level of the user's chosen place: opened as a path only (a folder it
// may pass through but not read is fine), links followed, made 0700 when
// missing.
CFileDescriptor OpenPlaceAt(int parent, const std::string& name, const std::string& shownPath,
                            std::string& problem) {
    constexpr int kFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    CFileDescriptor fd(::openat(parent, name.c_str(), kFlags));
    if (!fd && errno == ENOENT) {
        // EEXIST is no failure: another process may have made the folder since the first open. A
        // dangling link also ends up here, and the second open then reports it as ENOENT.
        if (::mkdirat(parent, name.c_str(), kPrivateMode) != 0 && errno != EEXIST) {
            problem = shownPath + ": " + std::strerror(errno);
            return {};
        }
        fd.Reset(::openat(parent, name.c_str(), kFlags));
    }
    if (!fd) {
        problem = shownPath + ": " + (errno == ENOTDIR ? "not a folder" : std::strerror(errno));
    }
    return fd;
}

}  // namespace

// Takes ownership of fd and closes the descriptor held before. False means that close reported an
// error, which WriteFileWhole counts as a failed write; holding nothing before gives true.
bool CFileDescriptor::Reset(int fd) {
    const int old = m_fd;
    m_fd = fd;
    return old < 0 || ::close(old) == 0;
}

// Creates the folder if needed, opens it, then checks type, owner and mode through the descriptor
// rather than the name, so what was checked is what the caller gets even if the name is replaced
// meanwhile.
CFileDescriptor OpenPrivateFolderAt(int parent, const std::string& name,
                                    const std::string& shownPath, std::string& problem) {
    if (::mkdirat(parent, name.c_str(), kPrivateMode) != 0 && errno != EEXIST) {
        problem = shownPath + ": " + std::strerror(errno);
        return {};
    }
    // Opened for reading, not with O_PATH as in OpenPlaceAt, because fchmod refuses an O_PATH
    // descriptor.
    CFileDescriptor fd(
        ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        // Saved before fstatat can overwrite errno. The extra look is needed because Linux answers
        // ENOTDIR both for a link and for a plain file when O_DIRECTORY and O_NOFOLLOW are
        // combined.
        const int error = errno;
        struct stat info {};
        if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(info.st_mode)) {
            problem = shownPath + ": a symbolic link, which is not followed";
        } else if (error == ENOTDIR) {
            problem = shownPath + ": not a folder";
        } else {
            problem = shownPath + ": " + std::strerror(error);
        }
        return {};
    }
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        problem = shownPath + ": not a folder";
        return {};
    }
    // Only a folder of this user's own is taken and closed to others.
    if (info.st_uid != ::geteuid()) {
        problem = shownPath + ": the folder belongs to another user";
        return {};
    }
    if ((info.st_mode & 07777) != kPrivateMode && ::fchmod(fd.Get(), kPrivateMode) != 0) {
        problem = shownPath + ": " + std::strerror(errno);
        return {};
    }
    return fd;
}

// Walks the path one level at a time, each opened relative to the descriptor of the level above.
// The last ownLevels names must be private folders, the earlier ones may be links or belong to
// others. With "/home/u/a/b" and 2, firstOwn is 2: "home" and "u" are places, "a" and "b" are
// private. An empty path gives the working directory.
CFileDescriptor OpenPrivateFolder(const std::string& path, int ownLevels, std::string& problem) {
    std::vector<std::string> names;
    for (const std::filesystem::path& part : std::filesystem::path(path).relative_path()) {
        if (!part.empty() && part != ".") {
            names.push_back(part.string());
        }
    }
    const bool absolute = !path.empty() && path.front() == '/';
    std::string shown = absolute ? "/" : "";
    CFileDescriptor folder(::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder) {
        problem = (absolute ? "/" : ".") + std::string(": ") + std::strerror(errno);
        return {};
    }
    // Compared before subtracting, since the unsigned difference would wrap when the path has
    // fewer names than ownLevels; then every level counts as own.
    const std::size_t firstOwn = names.size() > static_cast<std::size_t>(ownLevels)
                                     ? names.size() - static_cast<std::size_t>(ownLevels)
                                     : 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        shown = Joined(shown, names[i]);
        // ".." leads back to a folder outside the own levels, so it is only passed through and its
        // mode is never changed.
        CFileDescriptor next = i >= firstOwn && names[i] != ".."
                                   ? OpenPrivateFolderAt(folder.Get(), names[i], shown, problem)
                                   : OpenPlaceAt(folder.Get(), names[i], shown, problem);
        if (!next) {
            return {};
        }
        folder = std::move(next);
    }
    return folder;
}

// Changes nothing. A link fails because lstat does not follow it, and only group and other bits
// are tested, so 0500 passes as well as 0700.
bool IsPrivateFolder(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

bool WriteAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // A count of zero is treated as failure, or the loop could repeat without progress.
        if (count <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(count);
    }
    return true;
}

// Writes a temporary file in the same folder and renames it over name, so a reader finds either
// the old content or the new. On failure name keeps its old content and the temporary file is
// removed.
bool WriteFileWhole(int dir, const std::string& temporaryName, const std::string& name,
                    std::string_view bytes, mode_t mode, bool sync) {
    // Not emptied first: what a killed write left is overwritten in place
    // and then cut to length, which reuses its blocks.
    CFileDescriptor file(
        ::openat(dir, temporaryName.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, mode));
    // The mode is set before any byte is written, because openat applies it only to a new file and
    // less the umask. Cutting comes before fsync so the final length is synced too.
    bool ok = static_cast<bool>(file) && ::fchmod(file.Get(), mode) == 0 &&
              WriteAll(file.Get(), bytes) &&
              ::ftruncate(file.Get(), static_cast<off_t>(bytes.size())) == 0 &&
              (!sync || ::fsync(file.Get()) == 0);
    // Reset stands first so the file is closed even after a failure, and a close error still
    // prevents the rename.
    ok = file.Reset() && ok;
    ok = ok && ::renameat(dir, temporaryName.c_str(), dir, name.c_str()) == 0;
    if (!ok) {
        (void)::unlinkat(dir, temporaryName.c_str(), 0);
    }
    return ok;
}

FileReadResult ReadAllBounded(int fd, std::string& bytes, std::uint64_t maxBytes) {
    bytes.clear();
    struct stat info {};
    // The size is only a hint for reserving; the loop below decides where the data ends.
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
        bytes.reserve(static_cast<std::size_t>(
            std::min<std::uint64_t>(static_cast<std::uint64_t>(info.st_size), maxBytes)));
    }
    char chunk[65536];
    for (;;) {
        // Never more than one byte past the bound: enough to tell.
        const std::uint64_t room = maxBytes - std::min<std::uint64_t>(bytes.size(), maxBytes);
        // With maxBytes 10 and 10 bytes read, room is 0 and one byte is asked for: none arriving
        // means Read, one means TooLarge.
        const std::size_t want =
            room >= sizeof chunk ? sizeof chunk : static_cast<std::size_t>(room) + 1;
        const ssize_t count = ::read(fd, chunk, want);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            bytes.clear();
            return FileReadResult::Failed;
        }
        if (count == 0) {
            return FileReadResult::Read;
        }
        if (static_cast<std::uint64_t>(count) > room) {
            bytes.clear();
            bytes.shrink_to_fit();
            return FileReadResult::TooLarge;
        }
        bytes.append(chunk, static_cast<std::size_t>(count));
    }
}

FileReadResult ReadFileBounded(int dir, const std::string& name, std::string& bytes,
                               std::uint64_t maxBytes, bool noFollow) {
    bytes.clear();
    // Non-blocking, so a pipe or device at the path cannot hang the open.
    CFileDescriptor file(::openat(dir, name.c_str(),
                                  O_RDONLY | O_NONBLOCK | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0)));
    if (!file) {
        // A link refused by noFollow gives ELOOP and so counts as Failed, not Missing.
        return (errno == ENOENT || errno == ENOTDIR) ? FileReadResult::Missing
                                                     : FileReadResult::Failed;
    }
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return FileReadResult::Failed;
    }
    // Refuses early without reading; ReadAllBounded counts again because the file may grow after
    // this check.
    if (static_cast<std::uint64_t>(info.st_size) > maxBytes) {
        return FileReadResult::TooLarge;
    }
    return ReadAllBounded(file.Get(), bytes, maxBytes);
}

// Gives 16 lower-case hex digits, padded with zeros: a hash of 0x1f becomes "000000000000001f".
// The bytes are hashed as given, so "/a" and "/a/" differ and the caller must pass the canonical
// form.
std::string SettingsFolderHash(const std::string& canonicalFolder) {
    char text[17];
    std::snprintf(
        text, sizeof text, "%016" PRIx64,
        static_cast<std::uint64_t>(XXH3_64bits(canonicalFolder.data(), canonicalFolder.size())));
    return text;
}
