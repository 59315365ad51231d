// SPDX-License-Identifier: MIT
// The files the program keeps for its user alone: folders only that user
// may enter, files written whole, files read up to a bound, and the one
// name-safe hash of a settings folder that the places kept per settings
// folder are named by.
//
// A private folder is walked one name at a time with openat and
// O_NOFOLLOW: below the place the user chose (the state folder's parent,
// the runtime folder), a symbolic link is never followed, so a link planted
// there cannot lead the program, run by root or not, to take another
// folder for its own. Only folders this user owns are given mode 0700.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "platform/core_api.h"

// An open file descriptor, closed when it goes.
class TOLVANE_CORE_API CFileDescriptor {
public:
    CFileDescriptor() = default;
    explicit CFileDescriptor(int fd) : m_fd(fd) {}
    ~CFileDescriptor() { Reset(); }
    CFileDescriptor(CFileDescriptor&& other) noexcept : m_fd(other.Release()) {}
    CFileDescriptor& operator=(CFileDescriptor&& other) noexcept {
        if (this != &other) {
            Reset(other.Release());
        }
        return *this;
    }
    CFileDescriptor(const CFileDescriptor&) = delete;
    CFileDescriptor& operator=(const CFileDescriptor&) = delete;

    int Get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    int Release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    // Closes the one held (if any) and holds fd; false when the close failed.
    bool Reset(int fd = -1);

private:
    int m_fd = -1;
};

// Opens the folder at path (an absolute path), making each missing folder
// on the way with mode 0700. The last ownLevels names of path are the
// program's own: each is opened without following a symbolic link (a link
// there is refused), must belong to this user, and is given mode 0700 when
// it has another. The names above them are the user's choice of place and
// are taken as they are, links included. Returns the open folder, or an
// empty descriptor with the reason in problem ("PATH: reason").
TOLVANE_CORE_API CFileDescriptor OpenPrivateFolder(const std::string& path, int ownLevels,
                                                   std::string& problem);

// One own level below the open folder parent, as OpenPrivateFolder treats
// each of its own levels; shownPath names it in problem.
CFileDescriptor OpenPrivateFolderAt(int parent, const std::string& name,
                                    const std::string& shownPath, std::string& problem);

// Whether path is a folder (not a link to one) that belongs to this user
// and that nobody else may enter. Changes nothing.
bool IsPrivateFolder(const std::string& path);

// Writes every byte to fd, going on after interruptions.
bool WriteAll(int fd, std::string_view bytes);

// Writes bytes as the file name in the open folder dir, whole: into the
// file temporaryName (made or emptied, mode mode exactly), then renamed over
// name, so a reader never sees a part of it under name, and what a killed
// write leaves is always temporaryName, which the next write empties. With
// sync, the file's data is on disk before the rename; without, a crash can
// leave it short, which its reader must be able to tell.
bool WriteFileWhole(int dir, const std::string& temporaryName, const std::string& name,
                    std::string_view bytes, mode_t mode, bool sync);

enum class FileReadResult { Read, Missing, Failed, TooLarge };

// Reads the open file fd from where it stands to its end, never holding
// more than maxBytes: TooLarge (and nothing read) when it holds more, even
// when it grew after its size was looked at.
FileReadResult ReadAllBounded(int fd, std::string& bytes,
                              std::uint64_t maxBytes = std::numeric_limits<std::uint64_t>::max());

// Reads the regular file name in the open folder dir (or a path, with
// AT_FDCWD) up to maxBytes, as ReadAllBounded. Missing: nothing is there.
// Failed: something is there that could not be read (no permission, a
// folder, a device). With noFollow, a symbolic link at name is Failed.
FileReadResult ReadFileBounded(int dir, const std::string& name, std::string& bytes,
                               std::uint64_t maxBytes, bool noFollow = false);

// The hash that names what is kept per settings folder (its window place,
// its raise socket, a long folder name of its kept texts): 16 hex digits of
// XXH3-64 of its canonical path.
TOLVANE_CORE_API std::string SettingsFolderHash(const std::string& canonicalFolder);
