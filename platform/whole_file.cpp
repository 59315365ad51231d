// SPDX-License-Identifier: MIT
#include "platform/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace {

constexpr mode_t kAnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;

// Write permission as a user expects it: the process may write, and the
// entry is not marked read-only (the superuser ignores permission bits, but a
// file or folder without any write bit was made read-only on purpose).
bool IsWritable(const std::string& path, const struct stat& info) {
    return (info.st_mode & kAnyWriteBit) != 0 && access(path.c_str(), W_OK) == 0;
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() { Close(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return m_fd; }
    bool Close() {
        const int fd = m_fd;
        m_fd = -1;
        return fd < 0 || close(fd) == 0;
    }

private:
    int m_fd;
};

bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// The file a path finally names, following symbolic links.
std::string ResolveLinks(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_symlink(path, error)) {
        return path;
    }
    const std::filesystem::path target = std::filesystem::weakly_canonical(path, error);
    return error ? path : target.string();
}

// Creates a new, empty file beside target; its name is unique among the
// process's threads and other processes.
int CreateTemporaryBeside(const std::filesystem::path& target, std::string& tempPath) {
    static std::atomic<unsigned> counter{0};
    const std::filesystem::path folder = target.parent_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = "." + target.filename().string() + ".tmp-" +
                                 std::to_string(getpid()) + "-" + std::to_string(counter++);
        tempPath = (folder / name).string();
        const int fd = open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

void SyncFolder(const std::filesystem::path& folder) {
    FileDescriptor dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() >= 0) {
        // Some file systems cannot sync a folder; the rename has happened
        // either way, so this is not a failure of the write.
        (void)fsync(dir.Get());
    }
}

}  // namespace

FileReadResult ReadWholeFile(const std::string& path, std::string& bytes) {
    bytes.clear();
    // Non-blocking, so a pipe or device at the path cannot hang the open.
    FileDescriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.Get() < 0) {
        return (errno == ENOENT || errno == ENOTDIR) ? FileReadResult::Missing
                                                     : FileReadResult::Failed;
    }
    struct stat info {};
    if (fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return FileReadResult::Failed;
    }
    char chunk[65536];
    for (;;) {
        const ssize_t n = read(file.Get(), chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            bytes.clear();
            return FileReadResult::Failed;
        }
        if (n == 0) {
            return FileReadResult::Read;
        }
        bytes.append(chunk, static_cast<size_t>(n));
    }
}

bool WriteWholeFileAtomically(const std::string& path, const std::string& bytes) {
    if (path.empty()) {
        return false;
    }
    const std::filesystem::path target = ResolveLinks(path);
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) {
        folder = ".";
    }

    struct stat folderInfo {};
    if (stat(folder.c_str(), &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode) ||
        !IsWritable(folder.string(), folderInfo)) {
        return false;
    }
    struct stat oldInfo {};
    const bool hadFile = stat(target.c_str(), &oldInfo) == 0;
    if (hadFile && (!S_ISREG(oldInfo.st_mode) || !IsWritable(target.string(), oldInfo))) {
        return false;
    }

    std::string tempPath;
    FileDescriptor temp(CreateTemporaryBeside(target, tempPath));
    if (temp.Get() < 0) {
        return false;
    }
    bool ok = true;
    if (hadFile) {
        // Best effort: bits such as set-group-id may be refused to this user.
        const mode_t bits = oldInfo.st_mode & 07777;
        if (fchmod(temp.Get(), bits) != 0) {
            (void)fchmod(temp.Get(), bits & 0777);
        }
    }
    ok = ok && WriteAll(temp.Get(), bytes);
    ok = ok && fsync(temp.Get()) == 0;
    ok = temp.Close() && ok;
    ok = ok && rename(tempPath.c_str(), target.c_str()) == 0;
    if (!ok) {
        unlink(tempPath.c_str());
        return false;
    }
    SyncFolder(folder);
    return true;
}
