// SPDX-License-Identifier: MIT
// What changed between two kept page texts, line by line and, inside a
// changed line, word by word. The shortest edit script comes from dtl; the
// code here splits the texts, keeps dtl's work small and lays the result out
// for the views that show it (the unified diff, the changes dialog, the
// counts of a row's tooltip).
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/core_api.h"

enum class DiffKind : unsigned char { Same, Removed, Added };

struct DiffLine {
    DiffKind kind;
    std::size_t oldIndex;  // Same and Removed: the line's index in the old text
    std::size_t newIndex;  // Same and Added: the line's index in the new text
};

// Views into the two texts, which must outlive it.
struct LineDiff {
    std::vector<std::string_view> oldLines;
    std::vector<std::string_view> newLines;
    // Every line of both texts in order; where lines were replaced, the
    // removed ones come before the added ones.
    std::vector<DiffLine> lines;
    std::size_t added = 0;
    std::size_t removed = 0;
};

// The lines of a text, without their line ends ("\n" or "\r\n"). A last
// line without a line end is a line; an empty text has none.
TOLVANE_CORE_API std::vector<std::string_view> SplitLines(std::string_view text);

TOLVANE_CORE_API LineDiff DiffLines(std::string_view oldText, std::string_view newText);

// A stretch [begin, end) of LineDiff::lines to show.
struct ShownStretch {
    std::size_t begin;
    std::size_t end;
};

// Every change with up to context unchanged lines on either side. Two
// stretches are joined when fewer than minHidden lines would be hidden
// between them. Empty when nothing changed.
TOLVANE_CORE_API std::vector<ShownStretch> ShownStretches(const LineDiff& diff, std::size_t context,
                                                          std::size_t minHidden);

// The first added line that is not blank, without its leading and trailing
// blanks; empty when none was added.
TOLVANE_CORE_API std::string_view FirstAddedLine(const LineDiff& diff);

// A piece of a line: a word, a run of blanks or a single other character.
struct WordPiece {
    std::size_t begin;
    std::size_t end;
    bool changed;  // not in the other line's text at this place
};

struct WordDiff {
    std::vector<WordPiece> oldPieces;
    std::vector<WordPiece> newPieces;
    // The two lines share a word: the changed pieces are then worth marking.
    bool related = false;
};

TOLVANE_CORE_API WordDiff DiffWords(std::string_view oldLine, std::string_view newLine);
