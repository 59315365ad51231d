// SPDX-License-Identifier: MIT
// The entry editor: both boxes filled from the row and written back on
// every way of closing, whole.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <chrono>

#include "dialogs/control_id.h"
#include "dialogs/dialog_units.h"
#include "dialogs/entry_dialog.h"
#include "engine/watch_engine.h"
#include "engine/watch_table.h"
#include "tests/dialogs/dialog_driver.h"
#include "tests/support/http_server.h"
#include "tests/support/recording_window.h"
#include "tests/support/scoped_env.h"

namespace {

// Opens the entry editor on row 1 of a recording window, edits its boxes, closes it and checks
// what arrived in the row. The base fixture supplies two rows, so that a write to the wrong one
// would show. The derived fixture adds a loopback web server and an engine with the modern-web
// switch on; its tests hand the engine to the dialog, which then also offers the rule boxes, the
// Test button and the browser box. Dialogs are shown and closed through the helpers of
// dialog_driver.h, and the stored result is read from the window's rows or from the engine's
// rules.
class EntryDialogTest : public ::testing::Test {
protected:
    // Row 1 starts in the changed state so that a test can tell whether closing the editor resets
    // it. Row 0 stays empty.
    void SetUp() override {
        m_window.InsertRow(0);
        m_window.InsertRow(1);
        m_window.SetRowText(1, kNameColumn, "Daily news");
        m_window.SetRowText(1, kAddressColumn, "http://127.0.0.1/news.html");
        m_window.SetRowState(1, kChangedState);
    }

    // Gives null when the dialog has no such control, which the tests use to check that the rule
    // boxes are absent.
    static QLineEdit* Box(CEntryDialog& dialog, int id) {
        return FindControl<QLineEdit>(&dialog, id);
    }

    // Lives in the base class, so it is built before the derived fixture's engine and destroyed
    // after it; the engine is constructed with a reference to this window.
    CRecordingWindow m_window;
};

TEST_F(EntryDialogTest, LayoutAndBoxesFilledFromTheRow) {
    CEntryDialog dialog(&m_window, 1);
    // Sizes are given in dialog units and converted with the dialog's own font, so the expected
    // pixels follow whatever font the test machine uses.
    const CDialogUnits units(dialog.font());
    EXPECT_EQ(dialog.windowTitle(), "URL watching changes");
    EXPECT_EQ(dialog.size(), units.Size(361, 38));
    ASSERT_NE(Box(dialog, CEntryDialog::kNameBox), nullptr);
    ASSERT_NE(Box(dialog, CEntryDialog::kAddressBox), nullptr);
    EXPECT_EQ(Box(dialog, CEntryDialog::kNameBox)->geometry(), units.Rect(2, 1, 103, 14));
    // The address box ends at 2 + 356 = 358 units across and 18 + 14 = 32 down, inside the
    // dialog's 361 by 38.
    EXPECT_EQ(Box(dialog, CEntryDialog::kAddressBox)->geometry(), units.Rect(2, 18, 356, 14));
    EXPECT_EQ(Box(dialog, CEntryDialog::kNameBox)->text(), "Daily news");
    EXPECT_EQ(Box(dialog, CEntryDialog::kAddressBox)->text(), "http://127.0.0.1/news.html");
    // The focus can be checked only once the window is active.
    ASSERT_TRUE(ShowAndActivate(dialog));
    EXPECT_EQ(QApplication::focusWidget(), Box(dialog, CEntryDialog::kNameBox));
}

// The parameter is the way of closing, so the test body runs once for Esc, once for Enter and once
// for the close box.
class EntryDialogCloseTest : public EntryDialogTest,
                             public ::testing::WithParamInterface<CloseBy> {};

// The editor has no way to cancel: Esc and the close box store the boxes just as Enter does.
TEST_P(EntryDialogCloseTest, EveryCloseStoresBothBoxesAndKeepsTheState) {
    CEntryDialog dialog(&m_window, 1);
    ASSERT_TRUE(ShowAndActivate(dialog));
    // Both boxes are changed so that a close that wrote back only one of them would fail.
    Box(dialog, CEntryDialog::kAddressBox)->setText("http://127.0.0.1/other.html");
    Box(dialog, CEntryDialog::kNameBox)->setText("Other");
    CloseDialog(dialog, GetParam());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(m_window.m_rows[1].texts[kAddressColumn], "http://127.0.0.1/other.html");
    EXPECT_EQ(m_window.m_rows[1].texts[kNameColumn], "Other");
    EXPECT_EQ(m_window.m_rows[1].state, kChangedState);
    // The other row is not touched.
    EXPECT_EQ(m_window.m_rows[0].texts[kAddressColumn], "");
}

// The last argument names the runs, for example
// "AllWays/EntryDialogCloseTest.EveryCloseStoresBothBoxesAndKeepsTheState/Escape".
INSTANTIATE_TEST_SUITE_P(AllWays, EntryDialogCloseTest,
                         ::testing::Values(CloseBy::Escape, CloseBy::Enter, CloseBy::CloseBox),
                         [](const auto& test) { return CloseName(test.param); });

// Two rules meet here: an untouched box leaves the row's bytes exactly as they were, and an edited
// one stores its text in UTF-8 at full length.
TEST_F(EntryDialogTest, TextsGoBackWholeAndUntouchedOnesAsTheirOwnBytes) {
    struct Case {
        const char* what;
        std::string before;  // the row's bytes when the editor opens
        // A null QString and an empty one mean different things in this table: {} leaves the boxes
        // alone, while QStringLiteral("") clears them.
        QString typed;       // null: left as shown
        std::string stored;
    };
    const QString euro = QString::fromUtf8("\xE2\x82\xAC");
    // 17 characters of address and 2100 more, 2117 in all, which must come back uncut even though
    // nobody edits them.
    const std::string longAddress = "http://127.0.0.1/" + std::string(2100, 'a');
    // In the multi-byte case 2101 characters are typed, but 2103 bytes are stored, because the
    // euro sign takes three bytes in UTF-8. In the Windows-1252 cases the byte E9 is an accented
    // e, and followed by a space or the end of the text it is not valid UTF-8.
    const Case cases[] = {
        {"unchanged", "http://127.0.0.1/news.html", {}, "http://127.0.0.1/news.html"},
        {"emptied", "Daily", QStringLiteral(""), ""},
        {"long and multi-byte", "x", QString(2100, 'c') + euro,
         std::string(2100, 'c') + "\xE2\x82\xAC"},
        {"long, left alone", longAddress, {}, longAddress},
        // Windows-1252 bytes are shown decoded and kept as they are ...
        {"Windows-1252, left alone", "Caf\xE9 \x80", {}, "Caf\xE9 \x80"},
        // ... until edited: then the text is stored in UTF-8.
        {"Windows-1252, edited", "Caf\xE9", QString::fromUtf8("Caf\xC3\xA9!"), "Caf\xC3\xA9!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same bytes go into both columns, so each case covers the name and the address box
        // alike.
        m_window.SetRowText(1, kAddressColumn, c.before.c_str());
        m_window.SetRowText(1, kNameColumn, c.before.c_str());
        CEntryDialog dialog(&m_window, 1);
        ASSERT_TRUE(ShowAndActivate(dialog));
        // The bytes "Caf\xE9" must appear as four characters with the last one decoded. This
        // checks the display apart from what is stored later.
        if (c.before.starts_with("Caf")) {
            EXPECT_EQ(Box(dialog, CEntryDialog::kNameBox)->text().left(4),
                      QString::fromUtf8("Caf\xC3\xA9"));
        }
        // isNull(), not isEmpty(): the "emptied" case has an empty text that must still be put
        // into the boxes.
        if (!c.typed.isNull()) {
            Box(dialog, CEntryDialog::kAddressBox)->setText(c.typed);
            Box(dialog, CEntryDialog::kNameBox)->setText(c.typed);
        }
        CloseDialog(dialog, CloseBy::Escape);
        // Compared as raw bytes, so an untouched Windows-1252 text that had been converted on the
        // way would fail here.
        EXPECT_EQ(m_window.m_rows[1].texts[kAddressColumn], c.stored);
        EXPECT_EQ(m_window.m_rows[1].texts[kNameColumn], c.stored);
    }
}

TEST_F(EntryDialogTest, TypedThreeHundredCharactersAreStoredWhole) {
    CEntryDialog dialog(&m_window, 1);
    ASSERT_TRUE(ShowAndActivate(dialog));
    QLineEdit* address = Box(dialog, CEntryDialog::kAddressBox);
    address->setFocus();
    // With the old address selected, the first key typed replaces it instead of adding to it.
    address->selectAll();
    // The address start is 17 characters long, so 283 more make the 300 of the test's name.
    const QString typed = QString("http://127.0.0.1/") + QString(283, 'x');
    QTest::keyClicks(address, typed);
    // Checked before closing, so that characters lost while typing are told apart from characters
    // lost while storing.
    ASSERT_EQ(address->text(), typed);
    CloseDialog(dialog, CloseBy::Enter);
    EXPECT_EQ(m_window.m_rows[1].texts[kAddressColumn], typed.toStdString());
}

// With the modern-web switch on, the editor also edits the entry's rules.
class EntryRulesDialogTest : public EntryDialogTest {
protected:
    void SetUp() override {
        // Must come first: it inserts the rows, and the next line replaces the address of row 1
        // with one the test server answers.
        EntryDialogTest::SetUp();
        m_window.SetRowText(1, kAddressColumn, m_server.Url("/news").c_str());
        // The page has three pieces of visible text, "News", "12 visitors" and "Body", and two p
        // elements, one of them with the class "counter". The expected previews and element counts
        // below follow from these.
        m_server.ServePage("/news",
                           "<title>News</title><p class=\"counter\">12 visitors</p><p>Body</p>");
        m_engine.SetModernWeb(1);
        // Waits until no worker is running, so that a test starts with an idle engine. If this
        // fails, the test body is not run.
        ASSERT_TRUE(m_window.RunUntil([&] { return !m_engine.IsWorkerRunning(); }));
    }

    static QLabel* Message(CEntryDialog& dialog) {
        return FindControl<QLabel>(&dialog, CEntryDialog::kRuleMessage);
    }
    // The click returns only after the fetch and after any preview has been closed, so a caller
    // can check the outcome on the next line.
    static void ClickTest(CEntryDialog& dialog) {
        QTest::mouseClick(FindControl<QPushButton>(&dialog, CEntryDialog::kTestButton),
                          Qt::LeftButton);
    }

    // Declared before the engine and so destroyed after it: the server is still there while the
    // engine shuts down.
    LoopbackHttpServer m_server;
    CWatchEngine m_engine{m_window};
};

TEST_F(EntryRulesDialogTest, TheRuleBoxesAreShownOnlyWithTheSwitchOn) {
    {
        CEntryDialog dialog(&m_window, 1, nullptr, &m_engine);
        const CDialogUnits units(dialog.font());
        // 119 units high against 38 with the switch off; the width is the same in both forms.
        EXPECT_EQ(dialog.size(), units.Size(361, 119));
        for (int id : {CEntryDialog::kWatchOnlyBox, CEntryDialog::kLeaveOutBox,
                       CEntryDialog::kIgnoreLinesBox}) {
            EXPECT_NE(Box(dialog, id), nullptr) << id;
        }
    }
    // Passing an engine is not enough to get the rule boxes: with its switch off the dialog has
    // the plain size again and the controls are not there at all, rather than hidden.
    m_engine.SetModernWeb(0);
    ASSERT_TRUE(m_window.RunUntil([&] { return !m_engine.IsWorkerRunning(); }));
    CEntryDialog dialog(&m_window, 1, nullptr, &m_engine);
    EXPECT_EQ(dialog.size(), CDialogUnits(dialog.font()).Size(361, 38));
    EXPECT_EQ(Box(dialog, CEntryDialog::kWatchOnlyBox), nullptr);
    EXPECT_EQ(FindControl<QPushButton>(&dialog, CEntryDialog::kTestButton), nullptr);
}

// The boxes come filled from the entry and go back to it; a rule edited
// into one that does not parse keeps the editor open with the reason, and
// the rules as they were.
TEST_F(EntryRulesDialogTest, RulesAreStoredOnlyOnceTheyCanBeUsed) {
    m_engine.SetEntryRules(1, {"#main", "", ""});
    CEntryDialog dialog(&m_window, 1, nullptr, &m_engine);
    ASSERT_TRUE(ShowAndActivate(dialog));
    EXPECT_EQ(Box(dialog, CEntryDialog::kWatchOnlyBox)->text(), "#main");
    // The ">" is the fifth character of "div >", the position the message names.
    Box(dialog, CEntryDialog::kWatchOnlyBox)->setText("div >");
    Box(dialog, CEntryDialog::kLeaveOutBox)->setText(".ad");
    // The same dialog is closed three times, which is possible because each attempt leaves it
    // open.
    for (const CloseBy by : {CloseBy::Enter, CloseBy::Escape, CloseBy::CloseBox}) {
        SCOPED_TRACE(CloseName(by));
        CloseDialog(dialog, by);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(Message(dialog)->text(),
                  "Watch only: the combinator `>` at character 5 is followed by no selector: "
                  "write the element it leads to, as in `div > p`");
        EXPECT_EQ(m_engine.EntryRules(1).watchOnly, "#main");
    }
    // Only the faulty rule is replaced. The ".ad" typed earlier has survived the refused attempts
    // and is stored together with it.
    Box(dialog, CEntryDialog::kWatchOnlyBox)->setText("div > p");
    CloseDialog(dialog, CloseBy::Enter);
    EXPECT_FALSE(dialog.isVisible());
    // One line for each rule that has a text; the empty third box adds none.
    EXPECT_EQ(m_engine.EntryRulesText(1), "WatchOnly=div > p\nLeaveOut=.ad\n");
}

// Test fetches the page now and shows the text the rules give with its
// line count; the baseline, the row and the stored rules stay as they are.
TEST_F(EntryRulesDialogTest, TestShowsTheTextThatWouldBeWatched) {
    CEntryDialog dialog(&m_window, 1, nullptr, &m_engine);
    ASSERT_TRUE(ShowAndActivate(dialog));
    Box(dialog, CEntryDialog::kIgnoreLinesBox)->setText("visitors$");
    QString shown;
    QString lines;
    int previews = 0;
    {
        // Reads the preview and then rejects it. Without the reject the modal preview would stay
        // open and ClickTest would not return.
        const ScopedModalAnswerer answerer([&](QDialog& preview) {
            ++previews;
            shown =
                FindControl<QPlainTextEdit>(&preview, CEntryDialog::kPreviewText)->toPlainText();
            lines = FindControl<QLabel>(&preview, CEntryDialog::kPreviewLines)->text();
            preview.reject();
        });
        ClickTest(dialog);
        EXPECT_EQ(previews, 1);
        // The pattern matches the end of "12 visitors", so that line drops out and two of the
        // three remain.
        EXPECT_EQ(shown, "News\nBody\n");
        EXPECT_EQ(lines, "2 lines");
        EXPECT_EQ(Message(dialog)->text(), "") << "no selector, no counts";

        // Each selector says how many elements it matched, under the boxes'
        // own labels.
        Box(dialog, CEntryDialog::kIgnoreLinesBox)->setText("");
        Box(dialog, CEntryDialog::kWatchOnlyBox)->setText("p");
        Box(dialog, CEntryDialog::kLeaveOutBox)->setText(".counter");
        ClickTest(dialog);
        EXPECT_EQ(previews, 2);
        EXPECT_EQ(shown, "Body\n");
        // Both p elements count for "Watch only", including the one that "Leave out" then removes.
        // That leaves "Body" alone, hence "1 line" in the singular.
        EXPECT_EQ(lines, "1 line (Watch only: 2 elements; Leave out: 1 element)");
        EXPECT_EQ(Message(dialog)->text(), "Watch only: 2 elements; Leave out: 1 element");
        Box(dialog, CEntryDialog::kLeaveOutBox)->setText("");

        // A rule that does not parse asks nothing of the server; one that
        // matches nothing says so.
        Box(dialog, CEntryDialog::kIgnoreLinesBox)->setText("(");
        ClickTest(dialog);
        EXPECT_EQ(Message(dialog)->text(),
                  "Ignore lines matching: missing closing parenthesis at offset 1");
        EXPECT_EQ(Message(dialog)->toolTip(), Message(dialog)->text()) << "in full when cut";
        Box(dialog, CEntryDialog::kIgnoreLinesBox)->setText("");
        Box(dialog, CEntryDialog::kWatchOnlyBox)->setText("#gone");
        ClickTest(dialog);
        EXPECT_EQ(Message(dialog)->text(), "Watch only: nothing on the page matches `#gone`");
        // Neither the unreadable pattern nor the selector without a match opened a preview.
        EXPECT_EQ(previews, 2);
    }
    // One request each for the "visitors$", "p" and "#gone" tests. The pattern that does not parse
    // caused none, and neither did opening the dialog or turning the switch on.
    EXPECT_EQ(m_server.RequestCount("/news"), 3);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(m_window.m_rows[1].state, kChangedState);
    // Testing rules stores nothing, even after several different ones have been tried.
    EXPECT_EQ(m_engine.EntryRulesText(1), "");
    Box(dialog, CEntryDialog::kWatchOnlyBox)->setText("");
    CloseDialog(dialog, CloseBy::Escape);
    EXPECT_FALSE(dialog.isVisible());
}

}  // namespace

// The browser box: stored as the entry's rule; where no browser is
// installed, greyed with the package to install, unless already set.
TEST_F(EntryRulesDialogTest, TheBrowserBoxIsStoredAndGreyedWithoutABrowser) {
    // Names a program so that the box is enabled whether or not the machine has a browser
    // installed.
    const ScopedEnv browser("TOLVANE_BROWSER", "/bin/true");
    {
        CEntryDialog dialog(&m_window, 1, nullptr, &m_engine);
        auto* box = FindControl<QCheckBox>(&dialog, CEntryDialog::kBrowserBox);
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isEnabled());
        EXPECT_FALSE(box->isChecked());
        ASSERT_TRUE(ShowAndActivate(dialog));
        box->setChecked(true);
        CloseDialog(dialog, CloseBy::Enter);
    }
    EXPECT_TRUE(m_engine.EntryRules(1).browser);
    EXPECT_EQ(m_engine.EntryRulesText(1), "Browser=1\n");

    const ScopedEnv none("TOLVANE_BROWSER", std::nullopt);
    // The variable is cleared and PATH names no real folder, so a browser the machine does have
    // cannot be found through either.
    const ScopedEnv path("PATH", "/nonexistent");
    // Clears the browser rule stored above; a box that is already set stays enabled even without a
    // browser, and this part tests the greyed one.
    m_engine.SetEntryRules(1, {});
    CEntryDialog dialog(&m_window, 1, nullptr, &m_engine);
    auto* box = FindControl<QCheckBox>(&dialog, CEntryDialog::kBrowserBox);
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->isEnabled());
    // Only the package name is looked for, so the rest of the tooltip can be reworded freely.
    EXPECT_NE(box->toolTip().indexOf("chromium-headless-shell"), -1)
        << box->toolTip().toStdString();
}
