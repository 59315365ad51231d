// SPDX-License-Identifier: MIT
#include "history/text_change.h"

#include <algorithm>
#include <vector>

#include "history/line_diff.h"

namespace {

bool IsContinuationByte(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Letters, digits and every byte of a character that takes several bytes
// make words, as the changes view splits them.
bool IsWordByte(char byte) {
    const auto c = static_cast<unsigned char>(byte);
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
           c >= 0x80;
}

// Lines longer than this are quoted around their first change.
constexpr std::size_t kLongLineBytes = 2 * kQuoteContextBytes + 20;

// The first changed words of added against the line it replaced, with the
// context around them. Found from what the two share at their start and
// end alone, so a long line costs one pass over it, however much changed.
std::string ExcerptAroundChange(std::string_view removed, std::string_view added) {
    const std::size_t shorter = std::min(removed.size(), added.size());
    std::size_t prefix = 0;
    while (prefix < shorter && removed[prefix] == added[prefix]) {
        ++prefix;
    }
    std::size_t suffix = 0;
    while (suffix < shorter - prefix &&
           removed[removed.size() - 1 - suffix] == added[added.size() - 1 - suffix]) {
        ++suffix;
    }
    // Whole words: from the start of the first one that changed.
    std::size_t changeBegin = prefix;
    while (changeBegin > 0 && IsWordByte(added[changeBegin - 1])) {
        --changeBegin;
    }
    std::size_t changeEnd = std::max(changeBegin, added.size() - suffix);
    while (changeEnd < added.size() && IsWordByte(added[changeEnd])) {
        ++changeEnd;
    }
    // Of a long changed stretch, its start.
    changeEnd = std::min(changeEnd, changeBegin + kQuoteContextBytes);
    std::size_t begin = changeBegin > kQuoteContextBytes ? changeBegin - kQuoteContextBytes : 0;
    std::size_t end = std::min(added.size(), changeEnd + kQuoteContextBytes);
    // Never half of a character that takes several bytes.
    while (begin > 0 && begin < added.size() && IsContinuationByte(added[begin])) {
        ++begin;
    }
    while (end < added.size() && end > begin && IsContinuationByte(added[end])) {
        --end;
    }
    std::string excerpt = begin > 0 ? "..." : "";
    excerpt += added.substr(begin, end - begin);
    if (end < added.size()) {
        excerpt += "...";
    }
    return excerpt;
}

}  // namespace

std::string FirstAddedLineOf(std::string_view oldText, std::string_view newText) {
    const LineDiff diff = DiffLines(oldText, newText);
    const std::string_view line = FirstAddedLine(diff);
    if (line.size() > kLongLineBytes) {
        // The run of changes the line is in: its i-th added line replaced
        // the run's i-th removed one (they come first), as the changes view
        // pairs them.
        for (std::size_t k = 0; k < diff.lines.size(); ++k) {
            const DiffLine& at = diff.lines[k];
            if (at.kind != DiffKind::Added || diff.newLines[at.newIndex].data() > line.data() ||
                diff.newLines[at.newIndex].data() + diff.newLines[at.newIndex].size() <
                    line.data()) {
                continue;
            }
            std::size_t runStart = k;
            while (runStart > 0 && diff.lines[runStart - 1].kind != DiffKind::Same) {
                --runStart;
            }
            std::size_t index = 0;  // among the run's added lines
            std::vector<std::string_view> removed;
            for (std::size_t r = runStart; r < k; ++r) {
                if (diff.lines[r].kind == DiffKind::Removed) {
                    removed.push_back(diff.oldLines[diff.lines[r].oldIndex]);
                } else {
                    ++index;
                }
            }
            if (index < removed.size()) {
                return ExcerptAroundChange(removed[index], diff.newLines[at.newIndex])
                    .substr(0, kFirstAddedLineBytes);
            }
            break;
        }
    }
    return std::string(line.substr(0, kFirstAddedLineBytes));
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
