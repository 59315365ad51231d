// SPDX-License-Identifier: MIT
// "tolvane --text NAME": the text one entry of Tolvane.ini would be watched
// by now, fetched as a check pass would fetch it (with its rules, under the
// file's modern-web switch), a line of it per line on out, and on err how
// many elements each rule matched and how many lines there are. It reads
// the file and nothing more: no lock, no save, no kept text.
#pragma once

#include <cstdio>
#include <string>

#include "platform/core_api.h"

struct TextModeOptions {
    std::string entry;                // the entry's name, or its number from 1 in list order
    std::string settingsFolder = {};  // where Tolvane.ini lives; empty: the working directory
};

// 0 when the text was read and written; 2, with the reason on err, when the
// entry does not exist, its page could not be read, or out could not be
// written. The HTTP client must have been initialised (InitHttpClient).
TOLVANE_CORE_API int RunTextMode(std::FILE* out, std::FILE* err, const TextModeOptions& options);
