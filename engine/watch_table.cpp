// SPDX-License-Identifier: MIT
#include "engine/watch_table.h"

#include <algorithm>

// Maps a period index to milliseconds through a fixed table.
const std::array<CheckPeriod, kCheckPeriodCount> CheckPeriods = {{
    {"1 minute", 60000},
    {"5 minutes", 300000},
    {"30 minutes", 1800000},
    {"1 hour", 3600000},
}};

unsigned PeriodForIndex(int index) {
    // Clamped before the unsigned cast: -1 gives 60000, 9 gives 3600000.
    return CheckPeriods[static_cast<std::size_t>(std::clamp(index, 0, kCheckPeriodCount - 1))]
        .milliseconds;
}
