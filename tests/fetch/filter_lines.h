// SPDX-License-Identifier: MIT
// Runs a line filter over lines in turn with one state, as a fetch does,
// and returns the results joined.
#pragma once

#include <string>
#include <vector>

#include "fetch/markup_filter.h"

// The filter as a line filter that gives nothing back.
inline void FilterMarkup(char* line, FilterState& state) {
    FilterMarkupKeptLength(line, state);
}

inline std::string FilterLines(const std::vector<std::string>& lines, FilterState& state,
                               void (*filter)(char*, FilterState&) = &FilterMarkup) {
    std::string out;
    for (const std::string& line : lines) {
        std::vector<char> buffer(line.begin(), line.end());
        buffer.push_back('\0');
        filter(buffer.data(), state);
        out += buffer.data();
    }
    return out;
}
