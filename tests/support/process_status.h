// SPDX-License-Identifier: MIT
// The test process's own figures from /proc/self/status.
#pragma once

#include <fstream>
#include <string>

// A figure of /proc/self/status (VmRSS:, VmHWM:, ...), in KiB; -1 when
// there is none.
inline long StatusKiB(const char* name) {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = -1;
    while (status >> key) {
        if (key == name) {
            status >> value;
            return value;
        }
        status.ignore(1 << 10, '\n');
    }
    return -1;
}
