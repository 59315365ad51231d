// SPDX-License-Identifier: MIT
#include "check/check_diff.h"

#include "engine/watch_engine.h"
#include "history/line_diff.h"
#include "history/unified_diff.h"

// Builds the unified diff between an entry's two newest kept texts, each header line joining the
// shown address and that version's local time by a tab. A time that cannot be converted gives an
// empty string.
std::string DiffHeaderTime(std::time_t when) {
    std::tm local{};
    char text[64] = "";
    if (localtime_r(&when, &local) != nullptr) {
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local);
    }
    return text;
}

std::vector<std::string> EntryDiff(CWatchEngine& engine, int row, const std::string& shownAddress) {
    const std::vector<KeptText> versions = engine.KeptVersions(row);
    if (versions.size() < 2) {
        return {};
    }
    // Versions come oldest first, so of three kept texts indexes 1 and 2 are compared.
    const KeptText& older = versions[versions.size() - 2];
    const KeptText& newer = versions.back();
    std::string oldText;
    std::string newText;
    if (!engine.ReadKeptVersion(row, older.number, oldText) ||
        !engine.ReadKeptVersion(row, newer.number, newText)) {
        return {};
    }
    return UnifiedDiff(DiffLines(oldText, newText),
                       shownAddress + '\t' + DiffHeaderTime(older.when),
                       shownAddress + '\t' + DiffHeaderTime(newer.when));
}
