// SPDX-License-Identifier: MIT
// The body of the changes view: two texts' line diff laid out in a text
// document. Each line starts with its sign ("−" removed, "+" added, a blank
// unchanged); removed lines are struck through and added ones tinted, the
// words that changed inside a replaced line are marked again (bold, and
// struck through or underlined), and unchanged stretches beyond a few lines
// of context fold to "… N unchanged lines …". Colours are mixed from the
// palette's base, so a dark theme stays readable; no mark is colour alone.
#pragma once

#include <QPalette>
#include <QString>

#include "history/line_diff.h"

class QTextDocument;

// Lines of context kept around each change.
inline constexpr std::size_t kChangesContextLines = 3;
// More changed lines than this are not laid out; the rest is counted.
inline constexpr std::size_t kChangesShownLines = 5000;

// The fold's text for count hidden lines.
QString FoldText(std::size_t count);

// Replaces document's content with diff, drawn for palette.
void FillChangesDocument(QTextDocument& document, const LineDiff& diff, const QPalette& palette);
