// SPDX-License-Identifier: MIT
// The changes view: what it shows of two kept texts, the version lists, its
// buttons and keys through the modal answerer, and its colours in a light
// and a dark palette.
#include "dialogs/changes_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include "dialogs/changes_text.h"
#include "dialogs/control_id.h"
#include "dialogs/dialogs.h"
#include "dialogs/modal_runner.h"
#include "engine/watch_engine.h"
#include "tests/support/recording_window.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

// Keeps page texts at fixed times in an engine's text history and checks what the changes view
// makes of them. The fixture sets up one row, Keep() files texts under that row's address, and a
// test then builds the dialog for row 0 and reads it back through Shown(), Header() and List().
// Texts have to be kept before the dialog is built, as the tests expect its lists and header to be
// filled on construction. The modal tests go through RunChangesDialog with an answerer installed,
// and the last two fill a QTextDocument directly, without a dialog.
const char kAddress[] = "http://127.0.0.1:9/shop";

// Both ends are included and each line ends in a newline, so results can be joined: Lines(1, 2,
// "old ") gives "old 1\nold 2\n". With from above to the text is empty.
std::string Lines(int from, int to, const std::string& prefix = "line ") {
    std::string text;
    for (int i = from; i <= to; ++i) {
        text += prefix + std::to_string(i) + "\n";
    }
    return text;
}

// What a block of the view shows, with its marks.
struct ShownLine {
    // Includes the two leading characters: a minus or plus sign and a space for a changed line,
    // two spaces for an unchanged one.
    QString text;
    bool struck = false;     // the text after the sign is struck through
    QStringList boldPieces;  // the pieces marked again inside the line
    QColor background;
};

class ChangesDialogTest : public ::testing::Test {
protected:
    // Row 0 gets the same address that Keep() builds its key from; with a different one the dialog
    // opened for row 0 would not find the kept texts.
    void SetUp() override {
        engine.TextHistory().SetSettingsFolder(m_settings.Path().string());
        window.InsertRow(0);
        window.SetRowText(0, kAddressColumn, kAddress);
    }
    // ASSERT_TRUE needs a void function and on failure leaves only this one, so the test that
    // called it runs on with a text missing. Texts are kept oldest first throughout the file.
    void Keep(const std::string& text, std::time_t when) {
        ASSERT_TRUE(engine.TextHistory().Keep(EntryHistoryKey(kAddress, "", false), text, when));
    }
    // Walks the document block by block and fragment by fragment. A fragment is a run of
    // characters with one format, so a word marked on its own comes out as a piece of its own.
    static std::vector<ShownLine> Shown(CChangesDialog& dialog) {
        std::vector<ShownLine> lines;
        const QTextDocument* document =
            FindControl<QPlainTextEdit>(&dialog, CChangesDialog::kChangesText)->document();
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            ShownLine line;
            line.text = block.text();
            line.background = block.blockFormat().background().color();
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                // The sign and its space sit at offsets 0 and 1 of the block. Only a fragment
                // starting at offset 2 or later counts, so strike-out has to begin after the sign
                // for the line to be reported as struck.
                if (fragment.position() > block.position() + 1 &&
                    fragment.charFormat().fontStrikeOut()) {
                    line.struck = true;
                }
                if (fragment.charFormat().fontWeight() == QFont::Bold) {
                    line.boldPieces << fragment.text();
                }
            }
            lines.push_back(line);
        }
        return lines;
    }
    static QString Header(CChangesDialog& dialog) {
        return FindControl<QLabel>(&dialog, CChangesDialog::kHeaderText)->text();
    }
    static QComboBox* List(CChangesDialog& dialog, int id) {
        return FindControl<QComboBox>(&dialog, id);
    }
    // Expected times come from the dialog's own formatter, so the tests check which version is
    // shown and do not depend on how a time is written.
    static QString Time(std::time_t when) { return CChangesDialog::ShownTime(when); }

    TempDir m_state;
    TempDir m_settings;
    // Declared after m_state, whose path it uses, and before the engine, so the variable is
    // already set when the engine is constructed. Members are destroyed in reverse: the engine
    // goes first, while its window, the environment and both folders still exist.
    ScopedEnv m_stateHome{"XDG_STATE_HOME", m_state.Path().string()};
    CRecordingWindow window;
    CWatchEngine engine{window};
};

TEST_F(ChangesDialogTest, ShowsTheBaselineAgainstTheNewestWithMarksAndFolds) {
    Keep(Lines(1, 40), 1000);
    Keep(Lines(1, 4) + "line 5 price 10 EUR\n" + Lines(6, 30) + "Sale ends today\n" + Lines(31, 40),
         2000);
    Keep(Lines(1, 4) + "line 5 price 12 EUR\n" + Lines(6, 30) + "Sale ends today\n" + Lines(31, 40),
         3000);
    CChangesDialog dialog(engine, 0, "Shop");
    EXPECT_EQ(dialog.windowTitle(), "Changes of Shop");
    EXPECT_EQ(List(dialog, CChangesDialog::kFromList)->currentText(), Time(2000));
    EXPECT_EQ(List(dialog, CChangesDialog::kToList)->currentText(), Time(3000) + " (newest)");
    EXPECT_EQ(List(dialog, CChangesDialog::kToList)->count(), 3);
    // U+2212 is the real minus sign, not a hyphen. The edited line counts once on each side, hence
    // +1 and 1 removed.
    EXPECT_EQ(Header(dialog), Time(2000) + " \u2192 " + Time(3000) + ": +1 \u22121 lines");

    const std::vector<ShownLine> shown = Shown(dialog);
    QStringList texts;
    for (const ShownLine& line : shown) {
        texts << line.text;
    }
    // A single unchanged line before the context is shown, not folded.
    EXPECT_EQ(texts, QStringList({"  line 1", "  line 2", "  line 3", "  line 4",
                                  "\u2212 line 5 price 10 EUR", "+ line 5 price 12 EUR", "  line 6",
                                  "  line 7", "  line 8", "… 33 unchanged lines …"}));
    // Removed: struck through, the changed word bold; added: the word bold.
    EXPECT_TRUE(shown[4].struck);
    EXPECT_EQ(shown[4].boldPieces, QStringList({"10"}));
    EXPECT_FALSE(shown[5].struck);
    EXPECT_EQ(shown[5].boldPieces, QStringList({"12"}));
    EXPECT_FALSE(shown[2].struck);
    EXPECT_NE(shown[4].background, shown[5].background);
}

// A page of one long line: the line wraps in the view, and its changed
// words are marked as in a short line.
TEST_F(ChangesDialogTest, ALongLineWrapsWithItsChangedWordsMarked) {
    std::string filler;
    for (int i = 0; i < 200; ++i) {
        // Gives "w0 w1-w2-w3 w4-...": a space after each third word and hyphens between the
        // others, so there are places to break the line as well as longer unbroken runs.
        filler += "w" + std::to_string(i) + (i % 3 == 0 ? " " : "-");
    }
    Keep("<main>" + filler + "price 10 EUR" + filler + "</main>\n", 1000);
    Keep("<main>" + filler + "price 12 EUR" + filler + "</main>\n", 2000);
    CChangesDialog dialog(engine, 0, "Shop");
    dialog.resize(600, 400);
    dialog.show();
    const std::vector<ShownLine> shown = Shown(dialog);
    // The whole page is one line, so the view holds just the removed and the added version, with
    // no context or fold line.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].boldPieces, QStringList({"10"}));
    EXPECT_EQ(shown[1].boldPieces, QStringList({"12"}));
    auto* view = FindControl<QPlainTextEdit>(&dialog, CChangesDialog::kChangesText);
    // Lets the pending show and resize events run first; the line count read below depends on the
    // width the view ends up with.
    QCoreApplication::processEvents();
    const QTextBlock added = view->document()->lastBlock();
    ASSERT_NE(added.layout(), nullptr);
    EXPECT_GT(added.layout()->lineCount(), 5) << "the long line does not wrap";
    EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0) << "nothing to scroll sideways";
}

// Both lists run from newest to oldest, so with three texts index 0 is time 3000 and index 2 is
// time 1000.
TEST_F(ChangesDialogTest, TheVersionListsCompareAnyTwoVersions) {
    Keep("a\n", 1000);
    Keep("a\nb\n", 2000);
    Keep("a\nb\nc\n", 3000);
    CChangesDialog dialog(engine, 0, "Shop");
    EXPECT_EQ(Header(dialog), Time(2000) + " \u2192 " + Time(3000) + ": +1 \u22120 lines");
    List(dialog, CChangesDialog::kFromList)->setCurrentIndex(2);  // the oldest
    EXPECT_EQ(Header(dialog), Time(1000) + " \u2192 " + Time(3000) + ": +2 \u22120 lines");
    // Now both lists name the oldest version. Comparing a version with itself is allowed and gives
    // zero counts and a message in place of the lines.
    List(dialog, CChangesDialog::kToList)->setCurrentIndex(2);
    EXPECT_EQ(Header(dialog), Time(1000) + " \u2192 " + Time(1000) + ": +0 \u22120 lines");
    EXPECT_EQ(Shown(dialog).front().text, "No line changed.");
}

TEST_F(ChangesDialogTest, NothingToShowWithoutTwoReadableVersions) {
    {
        // Nothing has been kept yet, so there is no version to choose and the list is disabled.
        CChangesDialog none(engine, 0, "Shop");
        EXPECT_EQ(Header(none), "There is nothing to show.");
        EXPECT_FALSE(List(none, CChangesDialog::kFromList)->isEnabled());
    }
    Keep("one\n", 1000);
    Keep("two\n", 2000);
    // The baseline's file damaged on disk.
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(engine.TextHistory().Folder())) {
        // Picks the file of the text kept first, at time 1000, by the number its name starts with.
        // The newer file stays whole, so exactly one of the two versions is unreadable.
        if (entry.path().filename().string().starts_with("0000000001-")) {
            std::string bytes = TempDir::Read(entry.path().string());
            // One byte changes and the length stays the same, so the damage can be noticed only
            // from the content, not from the file's size.
            bytes.back() = 'X';
            FILE* file = std::fopen(entry.path().c_str(), "wb");
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
        }
    }
    // Whatever is written to stderr while the damaged file is read is swallowed here and not
    // checked.
    testing::internal::CaptureStderr();
    CChangesDialog damaged(engine, 0, "Shop");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(Header(damaged), "There is nothing to show.");
    EXPECT_EQ(Shown(damaged).front().text, "A kept text of this page cannot be read.");
}

// The buttons end the view with their own results; Esc and "Close" close
// it; the keyboard reaches everything in order.
TEST_F(ChangesDialogTest, ButtonsAndKeysThroughTheModalAnswerer) {
    Keep("one\n", 1000);
    Keep("two\n", 2000);
    struct Case {
        const char* what;
        std::function<void(QDialog&)> answer;
        int result;
    };
    const auto click = [](int id) {
        // The id is captured by value because the returned function is called later, when the
        // outer lambda's parameter is gone.
        return [id](QDialog& dialog) { FindControl<QPushButton>(&dialog, id)->click(); };
    };
    const Case cases[] = {
        {"Open page", click(CChangesDialog::kOpenButton), CChangesDialog::kOpenPage},
        {"Mark URL checked", click(CChangesDialog::kMarkButton), CChangesDialog::kMarkChecked},
        {"Close", click(CChangesDialog::kCloseButton), 0},
        {"Esc", [](QDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); }, 0},
        {"Enter presses Close",
         [](QDialog& dialog) {
             // The key goes to the text view, which holds the focus when the dialog opens. The
             // view has to let Return through for the dialog to end.
             QTest::keyClick(FindControl<QWidget>(&dialog, CChangesDialog::kChangesText),
                             Qt::Key_Return);
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The answerer acts on the modal dialog in the user's place, so RunChangesDialog can
        // return. The check after it is an EXPECT, so the previous answerer is put back even when
        // a result is wrong.
        const ModalAnswerer previous = SetModalAnswerer(c.answer);
        EXPECT_EQ(RunChangesDialog(engine, 0, "Shop", nullptr), c.result);
        SetModalAnswerer(previous);
    }

    std::vector<int> order;
    const ModalAnswerer previous = SetModalAnswerer([&](QDialog& dialog) {
        // focusWidget() is null while no window of the application is active, and both calls in
        // the loop need a widget.
        QApplication::setActiveWindow(&dialog);
        for (int i = 0; i < 6; ++i) {
            // Recorded before Tab is pressed, so the first entry is the control that has the focus
            // on opening. Six rounds cover the six controls; where the last Tab leads is not
            // checked.
            order.push_back(ControlId(QApplication::focusWidget()));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    RunChangesDialog(engine, 0, "Shop", nullptr);
    SetModalAnswerer(previous);
    EXPECT_EQ(order, (std::vector<int>{CChangesDialog::kChangesText, CChangesDialog::kOpenButton,
                                       CChangesDialog::kMarkButton, CChangesDialog::kCloseButton,
                                       CChangesDialog::kFromList, CChangesDialog::kToList}));
}

// Colours are mixed from the palette: a dark theme gets dark tints under
// its light text, and the text keeps the palette's colour.
TEST_F(ChangesDialogTest, ColoursFollowALightAndADarkPalette) {
    Keep("same\nold\n", 1000);
    Keep("same\nnew\n", 2000);
    struct Case {
        const char* what;
        QColor base;
        QColor text;
    };
    const Case cases[] = {{"light", QColor(255, 255, 255), QColor(0, 0, 0)},
                          {"dark", QColor(30, 30, 30), QColor(230, 230, 230)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QPalette palette;
        palette.setColor(QPalette::Base, c.base);
        palette.setColor(QPalette::Text, c.text);
        const LineDiff diff = DiffLines("same\nold\n", "same\nnew\n");
        QTextDocument document;
        FillChangesDocument(document, diff, palette);
        // The first block is the unchanged "same" line; the removed line follows it.
        const QTextBlock removed = document.begin().next();
        ASSERT_EQ(removed.text(), "\u2212 old");
        const QColor tint = removed.blockFormat().background().color();
        // Lightness runs from 0 to 255. On the white base the tint must stay above 195, on the
        // dark base of lightness 30 below 90, so one fixed pastel colour could not pass both
        // cases.
        EXPECT_LT(std::abs(tint.lightness() - c.base.lightness()), 60) << tint.name().toStdString();
        // A format with no foreground set reports black, which would pass in the light case; the
        // dark case's (230, 230, 230) shows that the colour really comes from the palette.
        EXPECT_EQ(removed.begin().fragment().charFormat().foreground().color(), c.text);
    }
}

// A page rewritten from top to bottom: the first changed lines are laid
// out, and the last line says how many more there are.
TEST(ChangesText, AVeryLargeChangeSaysHowManyLinesItLeavesOut) {
    const std::string before = Lines(1, 3000, "old ");
    const std::string after = Lines(1, 3000, "new ");
    // No line is common to both texts, so there are 3000 removed and 3000 added lines, 6000 in
    // all, and no context or fold lines that would add blocks.
    const LineDiff diff = DiffLines(before, after);
    QTextDocument document;
    FillChangesDocument(document, diff, QPalette());
    // The extra block is the closing line that carries the count of what was left out.
    EXPECT_EQ(static_cast<std::size_t>(document.blockCount()), kChangesShownLines + 1);
    EXPECT_EQ(document.lastBlock().text(),
              QStringLiteral("… %1 more changed lines not shown …").arg(6000 - kChangesShownLines));
}

}  // namespace
