// SPDX-License-Identifier: MIT
// The filter's case-insensitive search over two NUL-terminated texts, as the
// tests call it: the first occurrence of pattern in text, or null when
// either text is empty or there is none.
#pragma once

#include <cstring>

#include "fetch/nocase.h"

inline const char* FindNoCase(const char* text, const char* pattern) {
    if (text == nullptr || pattern == nullptr) {
        return nullptr;
    }
    return FindNoCaseIn(text, std::strlen(text), pattern, std::strlen(pattern));
}
