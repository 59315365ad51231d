// SPDX-License-Identifier: MIT
// Whole-file reading and atomic replacement, for small files such as the
// settings file.
#pragma once

#include <string>

enum class FileReadResult { Read, Missing, Failed };

// Reads every byte of the regular file at path. Missing: nothing is there.
// Failed: something is there that could not be read (no permission, a
// folder, a device); callers must then not replace it.
FileReadResult ReadWholeFile(const std::string& path, std::string& bytes);

// Replaces the file at path with bytes so that any reader, and the file left
// after a crash or a kill at any moment, sees either the old or the new file:
// a temporary file in the same folder is written, synced and renamed over
// the old one, then the folder is synced. A symbolic link is followed and its
// target replaced. The old file's permission bits are kept; a new file gets
// the process's default ones. Returns false, leaving the old file as it was,
// when the file or its folder is read-only (no write permission bit set, even
// for the superuser), when the folder is gone, or when any step fails.
bool WriteWholeFileAtomically(const std::string& path, const std::string& bytes);
