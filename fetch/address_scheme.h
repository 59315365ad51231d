// SPDX-License-Identifier: MIT
// Which addresses the program watches and opens.
#pragma once

// True when text begins with "http://" or, with the modern-web switch on,
// with "https://", in any mix of capitals.
bool IsWatchableAddress(const char* text, bool modernWeb);
