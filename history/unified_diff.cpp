// SPDX-License-Identifier: MIT
#include "history/unified_diff.h"

namespace {

// "-start,count" as the format has it: a range of one line is its number
// alone; an empty range names the line before it.
std::string Range(char sign, std::size_t first, std::size_t count) {
    std::string text(1, sign);
    // first counts the lines before the range, so a range with lines in it starts one further on:
    // with 3 lines before it, two lines give "-4,2", one gives "-4" and none gives "-3,0".
    text += std::to_string(count == 0 ? first : first + 1);
    if (count != 1) {
        text += ',' + std::to_string(count);
    }
    return text;
}

}  // namespace

std::vector<std::string> UnifiedDiff(const LineDiff& diff, const std::string& oldLabel,
                                     const std::string& newLabel, std::size_t context) {
    std::vector<std::string> out;
    const std::vector<ShownStretch> hunks = ShownStretches(diff, context, 1);
    if (hunks.empty()) {
        return out;
    }
    out.push_back("--- " + oldLabel);
    out.push_back("+++ " + newLabel);
    // How many lines of each text come before line k of the script.
    std::size_t k = 0;
    std::size_t oldBefore = 0;
    std::size_t newBefore = 0;
    for (const ShownStretch& hunk : hunks) {
        // k and both totals carry over from hunk to hunk and never go back, so the hunks have to
        // come in rising order. The lines of a hunk are not added here for its own header; the
        // next round passes over them, as k is left at this hunk's begin.
        for (; k < hunk.begin; ++k) {
            oldBefore += diff.lines[k].kind != DiffKind::Added ? 1 : 0;
            newBefore += diff.lines[k].kind != DiffKind::Removed ? 1 : 0;
        }
        // Counted in a pass of their own because the header comes before the lines. An unchanged
        // line counts on both sides: one unchanged, one removed and two added lines make 2 old and
        // 3 new.
        std::size_t oldCount = 0;
        std::size_t newCount = 0;
        for (std::size_t i = hunk.begin; i < hunk.end; ++i) {
            oldCount += diff.lines[i].kind != DiffKind::Added ? 1 : 0;
            newCount += diff.lines[i].kind != DiffKind::Removed ? 1 : 0;
        }
        out.push_back("@@ " + Range('-', oldBefore, oldCount) + ' ' +
                      Range('+', newBefore, newCount) + " @@");
        for (std::size_t i = hunk.begin; i < hunk.end; ++i) {
            const DiffLine& line = diff.lines[i];
            switch (line.kind) {
                case DiffKind::Same:
                    out.push_back(' ' + std::string(diff.oldLines[line.oldIndex]));
                    break;
                case DiffKind::Removed:
                    out.push_back('-' + std::string(diff.oldLines[line.oldIndex]));
                    break;
                case DiffKind::Added:
                    out.push_back('+' + std::string(diff.newLines[line.newIndex]));
                    break;
            }
        }
    }
    return out;
}
