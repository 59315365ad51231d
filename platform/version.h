// SPDX-License-Identifier: MIT
// The program's own version block, embedded at build time.
#pragma once

#include "platform/core_api.h"

// The FileVersion string of the version block, such as "0, 8, 2, 0".
const char* EmbeddedFileVersion();

// Formats fileVersion ("a, b, c, d") as "a.bcd" into buffer and returns it.
// A text with fewer than four numbers gives "0.000".
char* FormatVersionString(const char* fileVersion, char* buffer, int size);

// The version text of this build ("0.820" for "0, 8, 2, 0").
TOLVANE_CORE_API char* GetVersionString(char* buffer, int size);
