// SPDX-License-Identifier: MIT
// Overwrites a secret (a typed password, a user name) before its memory is
// given back, so that no copy lingers in freed memory.
#pragma once

#include <cstddef>
#include <string>

inline void WipeSecret(std::string& secret) {
    volatile char* bytes = secret.data();
    for (std::size_t i = 0; i < secret.size(); ++i) {
        bytes[i] = '\0';
    }
    secret.clear();
}
