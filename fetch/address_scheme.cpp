// SPDX-License-Identifier: MIT
#include "fetch/address_scheme.h"

#include "fetch/nocase.h"

// Null counts as unwatchable, decided before either prefix test.
bool IsWatchableAddress(const char* text, bool modernWeb) {
    if (text == nullptr) {
        return false;
    }
    return IsHttpAddress(text) || (modernWeb && CompareNoCase(text, "https://", 8) == 0);
}
