// SPDX-License-Identifier: MIT
// What changed between two texts: the line script, the unified diff, the
// stretches a view shows and the words marked inside a changed line.
#include "history/line_diff.h"
#include "history/text_change.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "history/unified_diff.h"

namespace {

using Lines = std::vector<std::string>;

// Both ends are included and each line ends in a line break, so the result can be joined to other
// lines. A from above to gives an empty text.
std::string Numbered(int from, int to) {
    std::string text;
    for (int i = from; i <= to; ++i) {
        text += "line " + std::to_string(i) + "\n";
    }
    return text;
}

// A changed line counts twice, once as removed and once as added.
TEST(LineDiff, UnifiedDiffOfAddedRemovedAndChangedLines) {
    struct Case {
        const char* what;
        std::string oldText;
        std::string newText;
        Lines expected;  // after the two header lines
        std::size_t added;
        std::size_t removed;
    };
    const Case cases[] = {
        {"a line added in the middle",
         Numbered(1, 10),
         Numbered(1, 5) + "new\n" + Numbered(6, 10),
         {"@@ -3,6 +3,7 @@", " line 3", " line 4", " line 5", "+new", " line 6", " line 7",
          " line 8"},
         1,
         0},
        {"the first line removed",
         Numbered(1, 5),
         Numbered(2, 5),
         {"@@ -1,4 +1,3 @@", "-line 1", " line 2", " line 3", " line 4"},
         0,
         1},
        {"a line changed",
         "a\nb\nc\n",
         "a\nB\nc\n",
         {"@@ -1,3 +1,3 @@", " a", "-b", "+B", " c"},
         1,
         1},
        {"into an empty text", "", "only\n", {"@@ -0,0 +1 @@", "+only"}, 1, 0},
        {"two changes far apart make two hunks",
         Numbered(1, 20),
         "first\n" + Numbered(2, 19) + "last\n",
         {"@@ -1,4 +1,4 @@", "-line 1", "+first", " line 2", " line 3", " line 4",
          "@@ -17,4 +17,4 @@", " line 17", " line 18", " line 19", "-line 20", "+last"},
         2,
         2},
        {"two changes six lines apart make one hunk",
         Numbered(1, 8),
         "one\n" + Numbered(2, 7) + "eight\n",
         {"@@ -1,8 +1,8 @@", "-line 1", "+one", " line 2", " line 3", " line 4", " line 5",
          " line 6", " line 7", "-line 8", "+eight"},
         2,
         2},
        {"line ends alone do not count", "a\r\nb\n", "a\nb", {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LineDiff diff = DiffLines(c.oldText, c.newText);
        EXPECT_EQ(diff.added, c.added);
        EXPECT_EQ(diff.removed, c.removed);
        const Lines unified = UnifiedDiff(diff, "old\t1", "new\t2");
        // Equal texts give no lines, not even the two headers, so the checks below, which step
        // past those headers, must be skipped.
        if (c.expected.empty()) {
            EXPECT_TRUE(unified.empty());
            continue;
        }
        ASSERT_GE(unified.size(), 2u);
        EXPECT_EQ(unified[0], "--- old\t1");
        EXPECT_EQ(unified[1], "+++ new\t2");
        EXPECT_EQ(Lines(unified.begin() + 2, unified.end()), c.expected);
    }
}

// The view folds what it does not show; a fold of a single line would hide
// nothing worth hiding.
TEST(LineDiff, ShownStretchesKeepContextAndFoldTheRest) {
    const LineDiff diff =
        DiffLines(Numbered(1, 30), "x\n" + Numbered(2, 10) + "y\n" + Numbered(12, 30));
    // Changes at script lines 0-1 (line 1) and 11-12 (line 11).
    const std::vector<ShownStretch> apart = ShownStretches(diff, 3, 1);
    // A stretch is a half-open range of script lines. The change at 0-1 plus three lines ends at
    // 5; the one at 11-12 runs from 11 - 3 = 8 to 12 + 3 + 1 = 16.
    ASSERT_EQ(apart.size(), 2u);
    EXPECT_EQ(apart[0].begin, 0u);
    EXPECT_EQ(apart[0].end, 5u);
    EXPECT_EQ(apart[1].begin, 8u);
    EXPECT_EQ(apart[1].end, 16u);
    const LineDiff near = DiffLines(Numbered(1, 9), "x\n" + Numbered(2, 8) + "y\n");
    EXPECT_EQ(ShownStretches(near, 3, 1).size(), 2u) << "one line between the contexts";
    EXPECT_EQ(ShownStretches(near, 3, 2).size(), 1u) << "never a fold of one line";
    EXPECT_TRUE(ShownStretches(DiffLines("same\n", "same\n"), 3, 1).empty());
}

TEST(LineDiff, FirstAddedLineSkipsBlankLinesAndTrims) {
    EXPECT_EQ(FirstAddedLine(DiffLines("a\n", "a\n   \n  Sale ends today  \nmore\n")),
              "Sale ends today");
    // A removal alone has no added line to give, so the result is empty.
    EXPECT_EQ(FirstAddedLine(DiffLines("a\nb\n", "a\n")), "");
}

TEST(LineDiff, ChangedWordsInsideAChangedLine) {
    const std::string oldLine = "Price: 10 EUR, in stock";
    const std::string newLine = "Price: 12 EUR, sold out";
    const WordDiff words = DiffWords(oldLine, newLine);
    EXPECT_TRUE(words.related);
    // Puts each changed piece in its own brackets, so the expected strings also show where pieces
    // split: "in" and "stock" are two, and the blank between them is in neither.
    const auto changedText = [](const std::string& line, const std::vector<WordPiece>& pieces) {
        std::string text;
        for (const WordPiece& piece : pieces) {
            if (piece.changed) {
                text += "[" + line.substr(piece.begin, piece.end - piece.begin) + "]";
            }
        }
        return text;
    };
    EXPECT_EQ(changedText(oldLine, words.oldPieces), "[10][in][stock]");
    EXPECT_EQ(changedText(newLine, words.newPieces), "[12][sold][out]");
    // These lines share just a blank, which does not make them related; the pair above shares
    // "Price:" and "EUR,".
    EXPECT_FALSE(DiffWords("alpha beta", "gamma delta").related);
}

// A page rewritten from top to bottom shares no line with the old one; the
// script is still whole and in order.
TEST(LineDiff, ARewrittenPageIsAllRemovedThenAllAdded) {
    std::string before;
    std::string after;
    for (int i = 0; i < 20000; ++i) {
        before += "old " + std::to_string(i) + "\n";
        after += "new " + std::to_string(i) + "\n";
    }
    const LineDiff diff = DiffLines(before, after);
    EXPECT_EQ(diff.removed, 20000u);
    EXPECT_EQ(diff.added, 20000u);
    // With no line in common the script is the sum of both sides. front() and back() below also
    // need it not to be empty.
    ASSERT_EQ(diff.lines.size(), 40000u);
    EXPECT_EQ(diff.lines.front().kind, DiffKind::Removed);
    EXPECT_EQ(diff.lines.back().kind, DiffKind::Added);
    EXPECT_EQ(diff.lines.back().newIndex, 19999u);
}

}  // namespace

// A long line (a minified page is one) is quoted around its first changed
// words, not from its start; short lines and lines wholly new are quoted
// whole.
TEST(LineDiff, TheQuoteOfALongLineIsItsFirstChangeInContext) {
    // Ten words of 6 bytes and thirty of 7 make 270 bytes, far more than the quoted context, so
    // both ends get cut.
    std::string filler;
    for (int i = 0; i < 40; ++i) {
        filler += "word" + std::to_string(i) + " ";
    }
    const std::string before = "<nav>" + filler + "Opening hours Mon 9-17 " + filler + "</nav>";
    const std::string after = "<nav>" + filler + "Opening hours Sat 10-14 " + filler + "</nav>";
    const std::string quote = FirstAddedLineOf(before + "\n", after + "\n");
    EXPECT_TRUE(quote.starts_with("...")) << quote;
    EXPECT_TRUE(quote.ends_with("...")) << quote;
    const std::size_t at = quote.find("Sat 10-14");
    ASSERT_NE(at, std::string::npos) << quote;
    // About 40 bytes of the line on either side of the change.
    EXPECT_GE(at, 3 + 35u) << quote;
    EXPECT_LE(at, 3 + 45u) << quote;
    // Dots, context, the 9 changed bytes, context, dots and 10 bytes of slack: at most 105.
    EXPECT_LE(quote.size(), 3 + 40 + std::string("Sat 10-14").size() + 40 + 3 + 10) << quote;

    struct Case {
        const char* what;
        std::string oldText;
        std::string newText;
        std::string quote;
    };
    const std::string longNew(300, 'x');
    // In the last case nothing is cut before the change, so no dots lead: the 5 bytes of "omega",
    // 40 more, then dots.
    const Case cases[] = {
        {"a short line, whole", "Mon 9-17\n", "Sat 10-14\n", "Sat 10-14"},
        {"a long line wholly new", "a\n", "a\n" + longNew + "\n", longNew},
        {"a change at the start", "alpha " + filler + "\n", "omega " + filler + "\n",
         ("omega " + filler).substr(0, 5 + 40) + "..."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FirstAddedLineOf(c.oldText, c.newText), c.quote) << c.what;
    }
    // Never half of a character that takes two bytes.
    std::string accents;
    for (int i = 0; i < 60; ++i) {
        accents += "\xC3\xA9";
    }
    const std::string cut =
        FirstAddedLineOf(accents + " old " + accents + "\n", accents + " new " + accents + "\n");
    ASSERT_NE(cut.find(" new "), std::string::npos) << cut;
    // Takes off the dots at both ends. " new " is 5 bytes and each whole accent 2, so the rest is
    // odd; half a character at one end would make it even.
    const std::string inner = cut.substr(3, cut.size() - 6);
    EXPECT_EQ(inner.size() % 2, 1u) << "\"new\" between whole two-byte characters: " << cut;
}
