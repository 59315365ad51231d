// SPDX-License-Identifier: MIT
// Case-insensitive comparison and search that fold the ASCII letters only.
// Every other byte, 128 to 255 included, stands for itself whatever the
// locale, so a page's bytes compare the same on every machine.
#pragma once

#include <cstddef>

#include "platform/ascii_case.h"
#include "platform/core_api.h"

// Returns 0 when the first n characters of a and b agree (or both texts end
// together within them, or n <= 0); otherwise the folded byte of a minus the
// folded byte of b at the first difference, both taken as 0 to 255.
int CompareNoCase(const char* a, const char* b, int n);

// Returns the first occurrence of pattern (patternLength bytes) in text
// (textLength bytes), or null when either is empty or there is none. Neither
// needs a NUL. This is the search the markup filter runs on every line.
const char* FindNoCaseIn(const char* text, std::size_t textLength, const char* pattern,
                         std::size_t patternLength);

// True when text begins with "http://", in any mix of capitals.
TOLVANE_CORE_API bool IsHttpAddress(const char* text);
