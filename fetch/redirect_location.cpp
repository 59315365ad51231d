// SPDX-License-Identifier: MIT
#include "fetch/redirect_location.h"

#include <cstring>

// Searches the raw text with plain C string calls; null headers count as not found, and location
// is then left unchanged.
bool FindRedirectLocation(const char* rawHeaders, std::string& location) {
    static constexpr char kLocation[] = "Location: ";
    const char* found = rawHeaders != nullptr ? std::strstr(rawHeaders, kLocation) : nullptr;
    if (found == nullptr) {
        return false;
    }
    // sizeof counts the closing NUL: 11 - 1 skips the 10 characters.
    const char* start = found + (sizeof kLocation - 1);
    const char* lineFeed = std::strchr(start, '\n');
    // "Location: \nA: b" gives "\nA: b".
    location = (lineFeed != nullptr && lineFeed != start) ? std::string(start, lineFeed)
                                                          : std::string(start);
    return true;
}
