// SPDX-License-Identifier: MIT
// Whole-file reading and atomic replacement, for small files such as the
// settings file.
#pragma once

#include <string>

#include <cstdint>
#include <limits>

#include "platform/private_files.h"

// Reads every byte of the regular file at path. Missing: nothing is there.
// Failed: something is there that could not be read (no permission, a
// folder, a device); callers must then not replace it. TooLarge: the file
// holds more than maxBytes, and nothing of it is read.
FileReadResult ReadWholeFile(const std::string& path, std::string& bytes,
                             std::uint64_t maxBytes = std::numeric_limits<std::uint64_t>::max());

// The file a save of path really writes: path with its symbolic links
// followed (path itself when it is no link, or the link cannot be followed).
std::string WrittenPath(const std::string& path);

// Saves bytes as the file at path. A symbolic link is followed and its
// target saved. Two ways, each with its own guarantee:
//
// - Replacement, whenever the folder is writable: a temporary file in the
//   same folder is written, synced, given the old file's owner, group and
//   permission bits, and renamed over the old one, then the folder is
//   synced. Any reader, and the file left after a crash or a kill at any
//   moment, sees either the whole old or the whole new file. Where the old
//   file's owner or group cannot be given to the new one (a user may not
//   give a file away), nothing is replaced and the call fails.
// - In place, when the folder is not writable but the file is: room for the
//   new length is reserved first (posix_fallocate), so a full disk fails the
//   save before a byte of the old file is overwritten; then the file is
//   overwritten from its start, cut to the new length and synced. Its owner,
//   group, mode, inode and links stay by nature, but the write is not
//   atomic: a crash or a kill during it may leave the new bytes followed by
//   part of the old ones, or the new bytes cut short. Once the call returns
//   true the new content is on disk.
//
// A file that already holds exactly bytes is not written at all (its
// modification time stays). Temporary files that earlier saves of this file
// left behind when they were killed (their writer no longer runs, or they
// are an hour old) are removed. A new file gets newFileMode, less the
// process's umask. Returns false, leaving the old file as it was, when the
// file is read-only (no write permission bit set, even for the superuser),
// when the folder is read-only and there is no file yet, when the folder is
// gone, when something other than a regular file is at path, or when any
// step fails.
bool WriteWholeFileAtomically(const std::string& path, const std::string& bytes,
                              unsigned newFileMode = 0666);

// Replaces posix_fallocate for the in-place saves from now on (a test makes
// it fail as on a full disk); null restores it. Returns 0 or an errno value.
using ReserveCall = int (*)(int fd, long long offset, long long length);
void SetInPlaceReserveCall(ReserveCall call);
