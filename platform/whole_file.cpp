// SPDX-License-Identifier: MIT
#include "platform/whole_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace {

constexpr mode_t kAnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;

// Write permission as a user expects it: the process may write, and the
// entry is not marked read-only (the superuser ignores permission bits, but a
// file or folder without any write bit was made read-only on purpose).
bool IsWritable(const std::string& path, const struct stat& info) {
    return (info.st_mode & kAnyWriteBit) != 0 && access(path.c_str(), W_OK) == 0;
}

constexpr std::string_view kTemporaryMark = ".tmp-";

// A temporary file is left by a save only when the save was killed; one whose
// writer is gone, or that nobody has touched for this long, is litter.
constexpr time_t kStaleTemporaryAge = 60 * 60;

// The name of a temporary copy of target: "." + its name + ".tmp-" + the
// writer's process id + "-" + a counter.
std::string TemporaryPrefix(const std::filesystem::path& target) {
    return "." + target.filename().string() + std::string(kTemporaryMark);
}

// Creates a new, empty file beside target; its name is unique among the
// process's threads and other processes.
int CreateTemporaryBeside(const std::filesystem::path& target, std::string& tempPath, mode_t mode) {
    static std::atomic<unsigned> counter{0};
    const std::filesystem::path folder = target.parent_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name =
            TemporaryPrefix(target) + std::to_string(getpid()) + "-" + std::to_string(counter++);
        tempPath = (folder / name).string();
        const int fd = open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

bool AllDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The writer's process id when name is one of target's temporary copies.
bool ParseTemporaryName(std::string_view name, std::string_view prefix, pid_t& pid) {
    if (!name.starts_with(prefix)) {
        return false;
    }
    name.remove_prefix(prefix.size());
    const size_t dash = name.find('-');
    if (dash == std::string_view::npos || dash > 9 || !AllDigits(name.substr(0, dash)) ||
        !AllDigits(name.substr(dash + 1))) {
        return false;
    }
    pid = static_cast<pid_t>(std::stol(std::string(name.substr(0, dash))));
    return true;
}

// Removes the temporary copies of target that earlier saves left behind
// when they were killed: those whose writing process no longer runs, and
// those untouched for an hour. A copy another save is writing right now
// belongs to a running process and is fresh, so it is left alone; this
// process's own copies are judged by age only, since another thread may be
// saving.
void RemoveStaleTemporaries(const std::filesystem::path& folder,
                            const std::filesystem::path& target) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    const std::string prefix = TemporaryPrefix(target);
    const time_t now = time(nullptr);
    while (const dirent* entry = readdir(dir)) {
        pid_t pid = 0;
        if (!ParseTemporaryName(entry->d_name, prefix, pid)) {
            continue;
        }
        struct stat info {};
        if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode)) {
            continue;
        }
        const bool writerGone = pid != getpid() && kill(pid, 0) != 0 && errno == ESRCH;
        const bool untouched = now - info.st_mtime > kStaleTemporaryAge;
        if (writerGone || untouched) {
            (void)unlinkat(dirfd(dir), entry->d_name, 0);
        }
    }
    closedir(dir);
}

// True when the regular file at path already holds exactly bytes. Compared
// piece by piece, so no second copy of the file is held.
bool HoldsExactly(const std::string& path, const struct stat& info, const std::string& bytes) {
    if (info.st_size != static_cast<off_t>(bytes.size())) {
        return false;
    }
    CFileDescriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat opened {};
    if (file.Get() < 0 || fstat(file.Get(), &opened) != 0 || !S_ISREG(opened.st_mode)) {
        return false;
    }
    char chunk[65536];
    size_t done = 0;
    for (;;) {
        const ssize_t n = read(file.Get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n == 0 && done == bytes.size();
        }
        const auto count = static_cast<size_t>(n);
        if (count > bytes.size() - done || bytes.compare(done, count, chunk, count) != 0) {
            return false;
        }
        done += count;
    }
}

// Gives the new file the old one's owner, group and permission bits. False
// when the owner or group cannot be given (a user may not give a file away).
bool TakeOverOwnership(int fd, const struct stat& old) {
    struct stat now {};
    if (fstat(fd, &now) != 0) {
        return false;
    }
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
        fchown(fd, old.st_uid, old.st_gid) != 0) {
        return false;
    }
    // Best effort: bits such as set-group-id may be refused to this user.
    const mode_t bits = old.st_mode & 07777;
    if (fchmod(fd, bits) != 0) {
        (void)fchmod(fd, bits & 0777);
    }
    return true;
}

ReserveCall g_reserveCall = nullptr;  // null: posix_fallocate

int Reserve(int fd, off_t length) {
    if (g_reserveCall != nullptr) {
        return g_reserveCall(fd, 0, length);
    }
    return posix_fallocate(fd, 0, length);
}

// Overwrites the file itself: reserve the new length, write from the start,
// cut what is left of the old content, sync. The file keeps its inode,
// owner, group, mode and links.
bool WriteInPlace(const std::filesystem::path& target, const std::string& bytes) {
    CFileDescriptor file(open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (file.Get() < 0 || fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    // Every block the new content needs exists before the first byte of the
    // old content is overwritten: a disk without room for them fails here,
    // with the old file whole. A reservation that got part of the way is
    // cut back to the old length (it only ever adds zeros past the end).
    const off_t newLength = static_cast<off_t>(bytes.size());
    if (newLength > info.st_size && Reserve(file.Get(), newLength) != 0) {
        (void)ftruncate(file.Get(), info.st_size);
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            pwrite(file.Get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<size_t>(n);
    }
    bool ok = ftruncate(file.Get(), static_cast<off_t>(bytes.size())) == 0;
    ok = ok && fsync(file.Get()) == 0;
    return file.Reset() && ok;
}

void SyncFolder(const std::filesystem::path& folder) {
    CFileDescriptor dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) {
        // Some file systems cannot sync a folder; the rename has happened
        // either way, so this is not a failure of the write.
        (void)fsync(dir.Get());
    }
}

}  // namespace

void SetInPlaceReserveCall(ReserveCall call) {
    g_reserveCall = call;
}

std::string WrittenPath(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_symlink(path, error)) {
        return path;
    }
    const std::filesystem::path target = std::filesystem::weakly_canonical(path, error);
    return error ? path : target.string();
}

FileReadResult ReadWholeFile(const std::string& path, std::string& bytes, std::uint64_t maxBytes) {
    return ReadFileBounded(AT_FDCWD, path, bytes, maxBytes);
}

bool WriteWholeFileAtomically(const std::string& path, const std::string& bytes,
                              unsigned newFileMode) {
    if (path.empty()) {
        return false;
    }
    const std::filesystem::path target = WrittenPath(path);
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) {
        folder = ".";
    }

    struct stat folderInfo {};
    if (stat(folder.c_str(), &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode)) {
        return false;
    }
    struct stat oldInfo {};
    const bool hadFile = stat(target.c_str(), &oldInfo) == 0;
    if (hadFile && (!S_ISREG(oldInfo.st_mode) || !IsWritable(target.string(), oldInfo))) {
        return false;
    }
    const bool folderWritable = IsWritable(folder.string(), folderInfo);
    if (folderWritable) {
        RemoveStaleTemporaries(folder, target);
    }
    if (hadFile && HoldsExactly(target.string(), oldInfo, bytes)) {
        return true;  // nothing to write: the file and its time stay as they are
    }
    if (!folderWritable) {
        // No new file can be made beside it; the file itself may still be written.
        return hadFile && WriteInPlace(target, bytes);
    }

    std::string tempPath;
    CFileDescriptor temp(CreateTemporaryBeside(target, tempPath, static_cast<mode_t>(newFileMode)));
    if (temp.Get() < 0) {
        return false;
    }
    bool ok = !hadFile || TakeOverOwnership(temp.Get(), oldInfo);
    ok = ok && WriteAll(temp.Get(), bytes);
    ok = ok && fsync(temp.Get()) == 0;
    ok = temp.Reset() && ok;
    ok = ok && rename(tempPath.c_str(), target.c_str()) == 0;
    if (!ok) {
        unlink(tempPath.c_str());
        return false;
    }
    SyncFolder(folder);
    return true;
}
