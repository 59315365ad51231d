// SPDX-License-Identifier: MIT
// What the fuzz programs share: a scratch folder of their own, whole-file
// writes, and a failure that libFuzzer records as a crash with its input.
#pragma once

#include <string>

// A folder made once per process (on /dev/shm when there is one, so that
// the fsync of every save costs nothing).
const std::string& FuzzScratchFolder();

void FuzzWriteFile(const std::string& path, const std::string& bytes);

// Prints what went wrong and aborts.
[[noreturn]] void FuzzFail(const char* what);
