// SPDX-License-Identifier: MIT
#include "platform/version.h"

#include <cstdio>

#include "build_settings.h"

namespace {
// The version block as it is stored in the program file; the query string
// names the language (US English) and code page (Unicode) it is kept under.
constexpr const char kVersionQuery[] = "\\StringFileInfo\\040904B0\\FileVersion";
constexpr const char kFileVersion[] = TOLVANE_FILE_VERSION;
}  // namespace

const char* EmbeddedFileVersion() {
    static_assert(sizeof(kVersionQuery) > 1);
    return kFileVersion;
}

char* FormatVersionString(const char* fileVersion, char* buffer, int size) {
    int major = 0, minor = 0, patch = 0, build = 0;
    if (fileVersion == nullptr ||
        std::sscanf(fileVersion, "%d,%d,%d,%d", &major, &minor, &patch, &build) != 4) {
        major = minor = patch = build = 0;
    }
    std::snprintf(buffer, static_cast<size_t>(size), "%d.%d%d%d", major, minor, patch, build);
    return buffer;
}

char* GetVersionString(char* buffer, int size) {
    return FormatVersionString(EmbeddedFileVersion(), buffer, size);
}
