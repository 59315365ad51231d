// SPDX-License-Identifier: MIT
#include "dialogs/changes_text.h"

#include <QFontDatabase>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include "dialogs/stored_text.h"

namespace {

// Turns a line diff into the blocks of a QTextDocument, one block for each line, fold or note.
// FillChangesDocument resets the document and runs a ChangesWriter, which walks the stretches
// around the changes and folds what lies between them. All output goes through one cursor at the
// document's end, so the order of the calls is the order on screen. Budget caps the changed lines
// over the whole document, and the count of those left out becomes a closing note.
const QString kRemovedSign = QStringLiteral("\u2212 ");
const QString kAddedSign = QStringLiteral("+ ");
const QString kSameSign = QStringLiteral("  ");

// Blends each channel linearly: amount 0 gives base, 1 gives tint. A white base with red (215, 40,
// 40) at 0.18 comes out near (248, 216, 216).
QColor Mix(const QColor& base, const QColor& tint, double amount) {
    return QColor::fromRgbF(
        static_cast<float>(base.redF() * (1 - amount) + tint.redF() * amount),
        static_cast<float>(base.greenF() * (1 - amount) + tint.greenF() * amount),
        static_cast<float>(base.blueF() * (1 - amount) + tint.blueF() * amount));
}

// The formats of one view, made once from the palette.
struct Formats {
    // The formats are derived by copying, so order matters: a property set on plain or removed
    // reaches the formats copied from it only if it is set before the copy.
    explicit Formats(const QPalette& palette) {
        const QColor base = palette.color(QPalette::Base);
        const QColor red(215, 40, 40);
        const QColor green(30, 160, 60);
        removedBlock.setBackground(Mix(base, red, 0.18));
        addedBlock.setBackground(Mix(base, green, 0.18));
        foldBlock.setBackground(Mix(base, palette.color(QPalette::Text), 0.06));

        plain.setForeground(palette.color(QPalette::Text));
        removed = plain;
        removed.setFontStrikeOut(true);
        added = plain;
        removedWord = removed;
        removedWord.setBackground(Mix(base, red, 0.45));
        removedWord.setFontWeight(QFont::Bold);
        addedWord = added;
        addedWord.setBackground(Mix(base, green, 0.45));
        addedWord.setFontWeight(QFont::Bold);
        addedWord.setFontUnderline(true);
        sign = plain;
        sign.setFontStrikeOut(false);
        fold = plain;
        fold.setForeground(palette.color(QPalette::PlaceholderText));
        fold.setFontItalic(true);
    }

    // Left at its default, so unchanged lines show the view's own background.
    QTextBlockFormat sameBlock;
    QTextBlockFormat removedBlock;
    QTextBlockFormat addedBlock;
    QTextBlockFormat foldBlock;
    QTextCharFormat plain;
    QTextCharFormat removed;
    QTextCharFormat added;
    QTextCharFormat removedWord;
    QTextCharFormat addedWord;
    QTextCharFormat sign;
    QTextCharFormat fold;
};

// Good for one Write: m_first, m_shown and m_left are never reset. The diff is held by reference
// and must outlive the writer.
class ChangesWriter {
public:
    ChangesWriter(QTextDocument& document, const LineDiff& diff, const QPalette& palette)
        : m_cursor(&document), m_diff(diff), m_formats(palette) {}

    void Write() {
        const std::vector<ShownStretch> stretches = ShownStretches(m_diff, kChangesContextLines, 2);
        // No stretches means nothing to show as changed; an empty script is told apart from one
        // whose lines are all the same.
        if (stretches.empty()) {
            Block(m_formats.foldBlock);
            m_cursor.insertText(m_diff.lines.empty() ? QStringLiteral("The text is empty.")
                                                     : QStringLiteral("No line changed."),
                                m_formats.fold);
            return;
        }
        std::size_t next = 0;  // the first line of the script not yet shown or folded
        for (const ShownStretch& stretch : stretches) {
            Unchanged(next, stretch.begin);
            // No increment here: Same and Changes each return the index after what they wrote.
            // Changes is entered only on a changed line before the end, so it consumes at least
            // one and the loop moves on.
            for (std::size_t k = stretch.begin; k < stretch.end;) {
                k = m_diff.lines[k].kind == DiffKind::Same ? Same(k) : Changes(k, stretch.end);
            }
            next = stretch.end;
        }
        Unchanged(next, m_diff.lines.size());
        // Written once, after everything else, so the number covers the whole diff and not the
        // place where lines were dropped.
        if (m_left > 0) {
            Block(m_formats.foldBlock);
            m_cursor.insertText(QStringLiteral("… %1 more changed lines not shown …").arg(m_left),
                                m_formats.fold);
        }
    }

private:
    // A QTextDocument has one empty block from the start. The first line takes it over; inserting
    // a block there too would leave a blank line at the top.
    void Block(const QTextBlockFormat& format) {
        if (m_first) {
            m_cursor.setBlockFormat(format);
            m_first = false;
        } else {
            m_cursor.insertBlock(format);
        }
    }
    QString Text(std::string_view line) const { return ShownText(line); }

    // Lines [from, to) of the script, all unchanged: folded, or shown when
    // a fold would hide a single line.
    void Unchanged(std::size_t from, std::size_t to) {
        // Nothing lies between when a stretch begins at the first line or right where the previous
        // one ended.
        if (to <= from) {
            return;
        }
        if (to - from == 1) {
            Same(from);
            return;
        }
        Block(m_formats.foldBlock);
        m_cursor.insertText(FoldText(to - from), m_formats.fold);
    }
    std::size_t Same(std::size_t k) {
        Block(m_formats.sameBlock);
        m_cursor.insertText(kSameSign, m_formats.sign);
        m_cursor.insertText(Text(m_diff.oldLines[m_diff.lines[k].oldIndex]), m_formats.plain);
        return k + 1;
    }
    // Call once for each changed line, as a refusal is counted for the closing note. With 5003
    // changed lines, 5000 are laid out and m_left ends at 3. Unchanged lines and folds use no
    // budget.
    bool Budget() {
        if (m_shown < kChangesShownLines) {
            ++m_shown;
            return true;
        }
        ++m_left;
        return false;
    }
    // The run of changes from k: its removed lines, then its added ones,
    // the i-th of each compared word by word. Returns the end of the run.
    std::size_t Changes(std::size_t k, std::size_t end) {
        std::vector<std::string_view> removed;
        std::vector<std::string_view> added;
        // Removed and added lines may alternate in the script; sorting them into two lists lets
        // them be shown as two groups and paired by position.
        for (; k < end && m_diff.lines[k].kind != DiffKind::Same; ++k) {
            const DiffLine& line = m_diff.lines[k];
            if (line.kind == DiffKind::Removed) {
                removed.push_back(m_diff.oldLines[line.oldIndex]);
            } else {
                added.push_back(m_diff.newLines[line.newIndex]);
            }
        }
        // Holds as many entries as the shorter list: three removed lines and one added give one,
        // and the other two removed lines get a null pointer below. It is complete before pointers
        // into it are taken, so they stay valid.
        std::vector<WordDiff> words;
        for (std::size_t i = 0; i < removed.size() && i < added.size(); ++i) {
            words.push_back(DiffWords(removed[i], added[i]));
        }
        // Removed lines draw on the budget first, so when it runs out within a run the added lines
        // are the ones cut.
        for (std::size_t i = 0; i < removed.size(); ++i) {
            if (Budget()) {
                Line(m_formats.removedBlock, kRemovedSign, removed[i], m_formats.removed,
                     m_formats.removedWord, i < words.size() ? &words[i] : nullptr, true);
            }
        }
        for (std::size_t i = 0; i < added.size(); ++i) {
            if (Budget()) {
                Line(m_formats.addedBlock, kAddedSign, added[i], m_formats.added,
                     m_formats.addedWord, i < words.size() ? &words[i] : nullptr, false);
            }
        }
        return k;
    }
    void Line(const QTextBlockFormat& block, const QString& sign, std::string_view text,
              const QTextCharFormat& format, const QTextCharFormat& changed, const WordDiff* words,
              bool old) {
        Block(block);
        m_cursor.insertText(sign, m_formats.sign);
        // A line without a partner, or one too unlike its partner to be related, gets the line's
        // format alone, with no words marked.
        if (words == nullptr || !words->related) {
            m_cursor.insertText(Text(text), format);
            return;
        }
        // Runs of pieces with the same mark, each written once.
        const std::vector<WordPiece>& pieces = old ? words->oldPieces : words->newPieces;
        std::size_t runStart = 0;
        for (std::size_t p = 0; p < pieces.size(); ++p) {
            // The end test comes first, so the piece after the last is never read.
            const bool last = p + 1 == pieces.size() || pieces[p + 1].changed != pieces[p].changed;
            if (last) {
                // Offsets index the line of the chosen side. Pieces [0, 4) unchanged, [4, 7) and
                // [7, 9) changed give two insertions: [0, 4) in format and [4, 9) in changed.
                const std::size_t from = pieces[runStart].begin;
                m_cursor.insertText(Text(text.substr(from, pieces[p].end - from)),
                                    pieces[p].changed ? changed : format);
                runStart = p + 1;
            }
        }
    }

    QTextCursor m_cursor;
    const LineDiff& m_diff;
    Formats m_formats;
    bool m_first = true;
    std::size_t m_shown = 0;
    std::size_t m_left = 0;
};

}  // namespace

QString FoldText(std::size_t count) {
    return QStringLiteral("… %1 unchanged lines …").arg(count);
}

void FillChangesDocument(QTextDocument& document, const LineDiff& diff, const QPalette& palette) {
    document.clear();
    // A fixed-width font keeps the texts aligned behind their two-character signs.
    document.setDefaultFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Turned off before filling, so that thousands of insertions are not kept as undo steps.
    document.setUndoRedoEnabled(false);
    ChangesWriter(document, diff, palette).Write();
}
