// SPDX-License-Identifier: MIT
#include "platform/settings_folder.h"

#include "platform/private_files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

// Works out the per-user settings and state folders from the environment, and creates or moves
// files there. Both folder lookups prefer an absolute XDG path and otherwise build on the home
// folder. A move is a plain rename where possible, with a copy only between file systems. No
// result is cached, so a changed environment variable shows in the next call.
constexpr const char kSettingsFileName[] = "Tolvane.ini";

// Copies from to a temporary file beside to, then renames it over to, so a
// failed copy never leaves a partial settings file for the next start.
bool CopyWhole(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Lies in the same folder as to, so the final rename stays within one file system.
    const std::filesystem::path part = to.string() + ".part";
    {
        // The inner block closes both streams before the file is renamed.
        std::ifstream in(from, std::ios::binary);
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        if (!in || !out) {
            return false;
        }
        out << in.rdbuf();
        // Pushes out buffered bytes now, so a full disk shows in the check below instead of being
        // lost in the destructor.
        out.flush();
        if (!out || in.bad()) {
            out.close();
            std::error_code ignored;
            std::filesystem::remove(part, ignored);
            return false;
        }
    }
    ::chmod(part.c_str(), 0600);
    std::error_code error;
    std::filesystem::rename(part, to, error);
    if (error) {
        std::filesystem::remove(part, error);
        return false;
    }
    return true;
}

}  // namespace

std::string DesktopSettingsFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // The test for a slash also turns away an empty value, whose first character is the
    // terminator.
    if (config != nullptr && config[0] == '/') {
        return (std::filesystem::path(config) / "tolvane").string();
    }
    const std::string home = HomeFolder();
    if (home.empty()) {
        return {};
    }
    return (std::filesystem::path(home) / ".config" / "tolvane").string();
}

std::string StateFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') {
        return (std::filesystem::path(state) / "tolvane").string();
    }
    const std::string home = HomeFolder();
    if (home.empty()) {
        return {};
    }
    return (std::filesystem::path(home) / ".local" / "state" / "tolvane").string();
}

bool MakePrivateFolder(const std::string& folder, std::string& problem) {
    return static_cast<bool>(OpenPrivateFolder(folder, 0, problem));
}

std::string SettingsFilePath(const std::string& folder) {
    // Joining to an empty path adds no separator: "" gives "Tolvane.ini", not "/Tolvane.ini".
    return (std::filesystem::path(folder) / kSettingsFileName).string();
}

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        return home;
    }
    // The entry sits in static storage that a later call may overwrite; returning copies the name
    // at once.
    if (const passwd* entry = ::getpwuid(::geteuid()); entry != nullptr && entry->pw_dir) {
        return entry->pw_dir;
    }
    return {};
}

FileMove MoveFileWhole(const std::string& from, const std::string& to, int& error) {
    error = 0;
    if (::rename(from.c_str(), to.c_str()) == 0) {
        return FileMove::Moved;
    }
    // Stays EXDEV even when the copy then succeeds, so callers must judge by the returned value.
    error = errno;
    if (error != EXDEV || !CopyWhole(from, to)) {
        return FileMove::Failed;
    }
    return ::unlink(from.c_str()) == 0 ? FileMove::Moved : FileMove::MovedOldLeft;
}

bool MakeEmptySettingsFile(const std::string& folder, std::string& problem) {
    const std::string path = SettingsFilePath(folder);
    // O_EXCL: a file that is there, or appears meanwhile, is left alone; so
    // is anything at the path that is not a regular file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        // O_EXCL reports a dangling symbolic link this way too, so true only means the name is
        // taken.
        if (errno == EEXIST) {
            return true;
        }
        problem = std::strerror(errno);
        return false;
    }
    ::close(fd);
    return true;
}
