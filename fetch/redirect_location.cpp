// SPDX-License-Identifier: MIT
#include "fetch/redirect_location.h"

#include <cstring>
#include <string_view>

#include "platform/ascii_case.h"

// Two independent searches pull a redirect target out of raw headers: one by plain substring
// match, the other line by line. Both write location only when returning true, so a failed search
// leaves the caller's string as it was.
bool FindRedirectLocation(const char* rawHeaders, std::string& location) {
    static constexpr char kLocation[] = "Location: ";
    const char* found = rawHeaders != nullptr ? std::strstr(rawHeaders, kLocation) : nullptr;
    if (found == nullptr) {
        return false;
    }
    // sizeof counts the closing NUL, hence the minus 1: start lands 10 characters on.
    const char* start = found + (sizeof kLocation - 1);
    const char* lineFeed = std::strchr(start, '\n');
    location = (lineFeed != nullptr && lineFeed != start) ? std::string(start, lineFeed)
                                                          : std::string(start);
    return true;
}

bool FindLocationHeader(const std::string& rawHeaders, std::string& location) {
    static constexpr std::string_view kName = "Location:";
    const std::string_view text = rawHeaders;
    std::size_t lineStart = 0;
    while (lineStart < text.size()) {
        std::size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string_view::npos) {
            lineEnd = text.size();
        }
        std::string_view line = text.substr(lineStart, lineEnd - lineStart);
        // Advanced before the name test so that continue reaches the next line; after an
        // unterminated last line it exceeds the size, ending the loop.
        lineStart = lineEnd + 1;
        if (!StartsWithNoCase(line, kName)) {
            continue;
        }
        line.remove_prefix(kName.size());
        const std::size_t first = line.find_first_not_of(" \t\r");
        // A blank value ends the search; later Location lines are not tried.
        if (first == std::string_view::npos) {
            return false;
        }
        // Cannot be npos, since first exists: " /a\r" gives first 1, last 2, so "/a".
        const std::size_t last = line.find_last_not_of(" \t\r");
        location.assign(line.substr(first, last - first + 1));
        return true;
    }
    return false;
}
