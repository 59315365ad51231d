// SPDX-License-Identifier: MIT
#include "history/text_change.h"

#include <algorithm>
#include <vector>

#include "history/line_diff.h"

namespace {

bool IsContinuationByte(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

bool IsBlankByte(char byte) {
    return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n';
}

// Lines longer than this are quoted around their first change.
constexpr std::size_t kLongLineBytes = 2 * kQuoteContextBytes + 20;

// The first changed words of added against removed, with the context
// around them, or an empty view when the two share no word.
std::string ExcerptAroundChange(std::string_view removed, std::string_view added) {
    const WordDiff words = DiffWords(removed, added);
    if (!words.related) {
        return {};
    }
    const std::vector<WordPiece>& pieces = words.newPieces;
    std::size_t first = 0;
    while (first < pieces.size() &&
           (!pieces[first].changed || IsBlankByte(added[pieces[first].begin]))) {
        ++first;
    }
    if (first == pieces.size()) {
        return {};  // only words taken away: nothing of this line to quote
    }
    std::size_t last = first;
    while (last + 1 < pieces.size() && pieces[last + 1].changed) {
        ++last;
    }
    std::size_t begin =
        pieces[first].begin > kQuoteContextBytes ? pieces[first].begin - kQuoteContextBytes : 0;
    std::size_t end = std::min(added.size(), pieces[last].end + kQuoteContextBytes);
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
        // the run's i-th removed one, as the changes view pairs them.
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
            for (std::size_t r = k; r < diff.lines.size() && diff.lines[r].kind != DiffKind::Same;
                 ++r) {
                if (diff.lines[r].kind == DiffKind::Removed) {
                    removed.push_back(diff.oldLines[diff.lines[r].oldIndex]);
                }
            }
            if (index < removed.size()) {
                const std::string_view whole = diff.newLines[at.newIndex];
                std::string excerpt = ExcerptAroundChange(removed[index], whole);
                if (!excerpt.empty()) {
                    return excerpt.substr(0, kFirstAddedLineBytes);
                }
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
