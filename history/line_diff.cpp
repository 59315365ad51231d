// SPDX-License-Identifier: MIT
#include "history/line_diff.h"

#include <dtl/dtl.hpp>

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>

namespace {

using Symbols = std::vector<std::uint32_t>;

// The same number for the same text: dtl then compares numbers, not texts.
class SymbolTable {
public:
    // Numbers run from 0 without gaps in the order texts first appear, so they can index a vector
    // of Size() elements: "x", "y", "x" give 0, 1, 0. Two sequences compare correctly only if both
    // are numbered by the same table.
    std::uint32_t Of(std::string_view text) {
        const auto [it, added] = m_ids.try_emplace(text, static_cast<std::uint32_t>(m_ids.size()));
        return it->second;
    }
    std::size_t Size() const { return m_ids.size(); }

private:
    // The keys are views, so the texts they point into must outlive the table.
    std::unordered_map<std::string_view, std::uint32_t> m_ids;
};

// The pairs (old index, new index) of the elements the two sequences keep
// in common, in order, as dtl's shortest edit script has them.
std::vector<std::pair<std::size_t, std::size_t>> CommonPairs(const Symbols& a, const Symbols& b) {
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    if (a.empty() || b.empty()) {
        return pairs;
    }
    dtl::Diff<std::uint32_t, Symbols> diff(a, b);
    diff.onHuge();
    // The comparison runs here; the edit script read below is filled by it.
    diff.compose();
    for (const auto& element : diff.getSes().getSequence()) {
        if (element.second.type == dtl::SES_COMMON) {
            // dtl counts elements from 1, hence the subtraction. It is done only for common
            // elements, which have a position on both sides.
            pairs.emplace_back(static_cast<std::size_t>(element.second.beforeIdx - 1),
                               static_cast<std::size_t>(element.second.afterIdx - 1));
        }
    }
    return pairs;
}

// The common pairs of a and b. What the two share at their start and end is
// taken as it is, and an element only one side has cannot be common: dtl
// sees only the rest, which keeps a page rewritten from top to bottom as
// quick to compare as a page with one new line.
std::vector<std::pair<std::size_t, std::size_t>> MatchSymbols(const Symbols& a, const Symbols& b,
                                                              std::size_t symbolCount) {
    std::size_t prefix = 0;
    while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) {
        ++prefix;
    }
    std::size_t suffix = 0;
    // Bounding the suffix by what the prefix left over keeps an element from being paired twice.
    // With a = {7, 7} and b = {7} the prefix takes 1, nothing is left of b, and the suffix stays
    // 0. It also keeps the unsigned ranges below from wrapping.
    while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
           a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) {
        ++suffix;
    }
    // Indexed by symbol, so symbolCount must be greater than every number in a and b.
    std::vector<unsigned char> seen(symbolCount, 0);  // bit 1: in a's middle, bit 2: in b's
    for (std::size_t i = prefix; i < a.size() - suffix; ++i) {
        seen[a[i]] |= 1;
    }
    for (std::size_t i = prefix; i < b.size() - suffix; ++i) {
        seen[b[i]] |= 2;
    }
    Symbols keptA;
    Symbols keptB;
    std::vector<std::size_t> whereA;
    std::vector<std::size_t> whereB;
    for (std::size_t i = prefix; i < a.size() - suffix; ++i) {
        // Both bits set: the symbol occurs in both middles. For middles {1, 2, 3} and {4, 2, 5}
        // only 2 is kept, and whereA and whereB remember its index in the full sequences.
        if (seen[a[i]] == 3) {
            keptA.push_back(a[i]);
            whereA.push_back(i);
        }
    }
    for (std::size_t i = prefix; i < b.size() - suffix; ++i) {
        if (seen[b[i]] == 3) {
            keptB.push_back(b[i]);
            whereB.push_back(i);
        }
    }

    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    pairs.reserve(prefix + suffix + std::min(keptA.size(), keptB.size()));
    for (std::size_t i = 0; i < prefix; ++i) {
        pairs.emplace_back(i, i);
    }
    for (const auto& [i, j] : CommonPairs(keptA, keptB)) {
        // CommonPairs answers in positions of the kept lists; these are turned back into positions
        // in a and b.
        pairs.emplace_back(whereA[i], whereB[j]);
    }
    // Counting down keeps the pairs in rising order, which WalkScript relies on. For sizes 5 and 6
    // with a suffix of 2, this adds (3, 4) and then (4, 5).
    for (std::size_t k = suffix; k > 0; --k) {
        pairs.emplace_back(a.size() - k, b.size() - k);
    }
    return pairs;
}

// The edit script over the two sequences of lengths m and n: the common
// pairs, and between two of them the removals, then the additions.
template <typename Emit>
void WalkScript(const std::vector<std::pair<std::size_t, std::size_t>>& pairs, std::size_t m,
                std::size_t n, Emit&& emit) {
    std::size_t i = 0;
    std::size_t j = 0;
    // i and j are the next elements not yet emitted. The index of the side an element is missing
    // from is passed as 0 and means nothing there.
    const auto gapUpTo = [&](std::size_t toI, std::size_t toJ) {
        for (; i < toI; ++i) {
            emit(DiffKind::Removed, i, std::size_t{0});
        }
        for (; j < toJ; ++j) {
            emit(DiffKind::Added, std::size_t{0}, j);
        }
    };
    for (const auto& [pi, pj] : pairs) {
        gapUpTo(pi, pj);
        emit(DiffKind::Same, pi, pj);
        i = pi + 1;
        j = pj + 1;
    }
    // Emits what follows the last pair, or both sequences whole when there are no pairs.
    gapUpTo(m, n);
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

// Letters, digits and every byte of a multi-byte character make words.
bool IsWordByte(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
           c >= 0x80;
}

std::vector<WordPiece> SplitWords(std::string_view line) {
    std::vector<WordPiece> pieces;
    std::size_t i = 0;
    while (i < line.size()) {
        const std::size_t start = i;
        const auto c = static_cast<unsigned char>(line[i]);
        if (IsWordByte(c)) {
            while (i < line.size() && IsWordByte(static_cast<unsigned char>(line[i]))) {
                ++i;
            }
        } else if (IsBlank(line[i])) {
            while (i < line.size() && IsBlank(line[i])) {
                ++i;
            }
        } else {
            // Any other byte is a piece by itself, which also guarantees that the loop advances.
            ++i;
        }
        // Pieces cover the line without gaps and start out as changed; DiffWords clears the mark
        // on those it matches. "a  b;" is cut into [0,1), [1,3), [3,4) and [4,5).
        pieces.push_back({start, i, true});
    }
    return pieces;
}

}  // namespace

// The lines are views into text. A final line feed adds no empty line after it: "a\r\n\nb\n" gives
// "a", "" and "b", and an empty text gives no lines.
std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        // end is below text.size() only where a line feed was found, so a carriage return at the
        // end of an unterminated last line stays part of it.
        if (!line.empty() && line.back() == '\r' && end < text.size()) {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        start = next;
    }
    return lines;
}

// The result holds views into both texts, so it must not be used after either is gone.
LineDiff DiffLines(std::string_view oldText, std::string_view newText) {
    LineDiff diff;
    diff.oldLines = SplitLines(oldText);
    diff.newLines = SplitLines(newText);
    SymbolTable table;
    Symbols a;
    Symbols b;
    a.reserve(diff.oldLines.size());
    b.reserve(diff.newLines.size());
    for (const std::string_view line : diff.oldLines) {
        a.push_back(table.Of(line));
    }
    for (const std::string_view line : diff.newLines) {
        b.push_back(table.Of(line));
    }
    const auto pairs = MatchSymbols(a, b, table.Size());
    // A common pair yields one entry for two lines: 5 old and 6 new lines with 4 pairs make 7
    // entries.
    diff.lines.reserve(a.size() + b.size() - pairs.size());
    WalkScript(pairs, a.size(), b.size(), [&](DiffKind kind, std::size_t i, std::size_t j) {
        diff.lines.push_back({kind, i, j});
        diff.added += kind == DiffKind::Added ? 1 : 0;
        diff.removed += kind == DiffKind::Removed ? 1 : 0;
    });
    return diff;
}

// Stretches are half-open ranges of indexes into diff.lines, in rising order; without a change
// there are none. With context 3, changes at 10 and 20 give [7,14) and [17,24), hiding 3 lines. A
// minHidden of 4 joins them into [7,24), a minHidden of 3 leaves them apart.
std::vector<ShownStretch> ShownStretches(const LineDiff& diff, std::size_t context,
                                         std::size_t minHidden) {
    std::vector<ShownStretch> stretches;
    const std::size_t count = diff.lines.size();
    for (std::size_t k = 0; k < count; ++k) {
        if (diff.lines[k].kind == DiffKind::Same) {
            continue;
        }
        // The test avoids an unsigned wrap near the start.
        const std::size_t begin = k > context ? k - context : 0;
        const std::size_t end = std::min(count, k + 1 + context);
        if (!stretches.empty() && begin < stretches.back().end + minHidden) {
            stretches.back().end = std::max(stretches.back().end, end);
        } else {
            stretches.push_back({begin, end});
        }
    }
    return stretches;
}

// Added lines that are blank throughout are passed over. The result is a trimmed view into the new
// text, empty if no added line has any content.
std::string_view FirstAddedLine(const LineDiff& diff) {
    for (const DiffLine& line : diff.lines) {
        if (line.kind != DiffKind::Added) {
            continue;
        }
        std::string_view text = diff.newLines[line.newIndex];
        while (!text.empty() && IsBlank(text.front())) {
            text.remove_prefix(1);
        }
        while (!text.empty() && IsBlank(text.back())) {
            text.remove_suffix(1);
        }
        if (!text.empty()) {
            return text;
        }
    }
    return {};
}

// Comparing "int a;" with "int b;" leaves only "a" and "b" marked as changed, and the shared "int"
// makes the lines related.
WordDiff DiffWords(std::string_view oldLine, std::string_view newLine) {
    WordDiff words;
    words.oldPieces = SplitWords(oldLine);
    words.newPieces = SplitWords(newLine);
    SymbolTable table;
    Symbols a;
    Symbols b;
    for (const WordPiece& piece : words.oldPieces) {
        a.push_back(table.Of(oldLine.substr(piece.begin, piece.end - piece.begin)));
    }
    for (const WordPiece& piece : words.newPieces) {
        b.push_back(table.Of(newLine.substr(piece.begin, piece.end - piece.begin)));
    }
    for (const auto& [i, j] : MatchSymbols(a, b, table.Size())) {
        words.oldPieces[i].changed = false;
        words.newPieces[j].changed = false;
        // Shared blanks or punctuation do not make two lines related. The first byte decides,
        // since SplitWords never mixes word bytes with others in a piece, and the old side is
        // enough because matched pieces have equal text.
        if (IsWordByte(static_cast<unsigned char>(oldLine[words.oldPieces[i].begin]))) {
            words.related = true;
        }
    }
    return words;
}
