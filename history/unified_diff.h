// SPDX-License-Identifier: MIT
// A line diff in the unified format: "---" and "+++" lines, then "@@"
// hunks with a few unchanged lines of context around each change.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "history/line_diff.h"

// The lines of the unified diff, without line ends: "--- " oldLabel,
// "+++ " newLabel, then the hunks. Empty when nothing changed.
std::vector<std::string> UnifiedDiff(const LineDiff& diff, const std::string& oldLabel,
                                     const std::string& newLabel, std::size_t context = 3);
