// SPDX-License-Identifier: MIT
#include "history/text_change.h"

#include <vector>

#include "history/line_diff.h"

std::string FirstAddedLineOf(std::string_view oldText, std::string_view newText) {
    return std::string(FirstAddedLine(DiffLines(oldText, newText)).substr(0, kFirstAddedLineBytes));
}

bool DescribeLatestChange(CTextHistory& history, const std::string& key, TextChange& change) {
    const std::vector<KeptText> versions = history.Versions(key);
    if (versions.size() < 2) {
        return false;
    }
    change.older = versions[versions.size() - 2];
    change.newer = versions.back();
    std::string oldText;
    std::string newText;
    if (!history.Read(key, change.older.number, oldText) ||
        !history.Read(key, change.newer.number, newText)) {
        return false;
    }
    const LineDiff diff = DiffLines(oldText, newText);
    change.added = diff.added;
    change.removed = diff.removed;
    change.firstAdded = std::string(FirstAddedLine(diff).substr(0, kFirstAddedLineBytes));
    return true;
}
