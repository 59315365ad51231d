// SPDX-License-Identifier: MIT
// Which addresses the program watches and opens.
#pragma once

#include "platform/core_api.h"

// True when text begins with "http://" or, with the modern-web switch on,
// with "https://", in any mix of capitals.
TOLVANE_CORE_API bool IsWatchableAddress(const char* text, bool modernWeb);
