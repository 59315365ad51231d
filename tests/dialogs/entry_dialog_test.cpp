// SPDX-License-Identifier: MIT
// The entry editor: both boxes filled from the row and written back on
// every way of closing, whole.
#include <gtest/gtest.h>

#include <QLineEdit>

#include "dialogs/control_id.h"
#include "dialogs/dialog_units.h"
#include "dialogs/entry_dialog.h"
#include "engine/watch_table.h"
#include "tests/dialogs/dialog_driver.h"
#include "tests/support/recording_window.h"

namespace {

// Checks that the entry editor loads a row's name and address into its two boxes and writes both
// back however it is closed. The fixture owns a recording window with two rows, and each test
// opens the editor on row 1. Tests that close the editor do so through the helpers of
// dialog_driver.h and then compare the bytes in m_rows with what was typed or left alone. Row 0
// stays empty, so that a write to the wrong row can show.
class EntryDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_window.InsertRow(0);
        m_window.InsertRow(1);
        m_window.SetRowText(1, kNameColumn, "Daily news");
        m_window.SetRowText(1, kAddressColumn, "http://127.0.0.1/news.html");
        // The close test compares the row with this state after the editor has stored its texts.
        m_window.SetRowState(1, kChangedState);
    }

    static QLineEdit* Box(CEntryDialog& dialog, int id) {
        return FindControl<QLineEdit>(&dialog, id);
    }

    CRecordingWindow m_window;
};

TEST_F(EntryDialogTest, LayoutAndBoxesFilledFromTheRow) {
    CEntryDialog dialog(&m_window, 1);
    // The expected geometry is worked out from the dialog's own font, so the pixel values follow
    // whatever font the test machine has.
    const CDialogUnits units(dialog.font());
    EXPECT_EQ(dialog.windowTitle(), "URL watching changes");
    EXPECT_EQ(dialog.size(), units.Size(361, 38));
    // Fatal checks, because the lines below dereference both boxes.
    ASSERT_NE(Box(dialog, CEntryDialog::kNameBox), nullptr);
    ASSERT_NE(Box(dialog, CEntryDialog::kAddressBox), nullptr);
    EXPECT_EQ(Box(dialog, CEntryDialog::kNameBox)->geometry(), units.Rect(2, 1, 103, 14));
    EXPECT_EQ(Box(dialog, CEntryDialog::kAddressBox)->geometry(), units.Rect(2, 18, 356, 14));
    EXPECT_EQ(Box(dialog, CEntryDialog::kNameBox)->text(), "Daily news");
    EXPECT_EQ(Box(dialog, CEntryDialog::kAddressBox)->text(), "http://127.0.0.1/news.html");
    // Keyboard focus can be checked only once the window is active.
    ASSERT_TRUE(ShowAndActivate(dialog));
    EXPECT_EQ(QApplication::focusWidget(), Box(dialog, CEntryDialog::kNameBox));
}

class EntryDialogCloseTest : public EntryDialogTest,
                             public ::testing::WithParamInterface<CloseBy> {};

TEST_P(EntryDialogCloseTest, EveryCloseStoresBothBoxesAndKeepsTheState) {
    CEntryDialog dialog(&m_window, 1);
    ASSERT_TRUE(ShowAndActivate(dialog));
    Box(dialog, CEntryDialog::kAddressBox)->setText("http://127.0.0.1/other.html");
    Box(dialog, CEntryDialog::kNameBox)->setText("Other");
    CloseDialog(dialog, GetParam());
    // Shows that the key or the close request really ended the dialog, before the row is looked
    // at.
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(m_window.m_rows[1].texts[kAddressColumn], "http://127.0.0.1/other.html");
    EXPECT_EQ(m_window.m_rows[1].texts[kNameColumn], "Other");
    EXPECT_EQ(m_window.m_rows[1].state, kChangedState);
    // The other row is not touched.
    EXPECT_EQ(m_window.m_rows[0].texts[kAddressColumn], "");
}

INSTANTIATE_TEST_SUITE_P(AllWays, EntryDialogCloseTest,
                         ::testing::Values(CloseBy::Escape, CloseBy::Enter, CloseBy::CloseBox),
                         [](const auto& test) { return CloseName(test.param); });

TEST_F(EntryDialogTest, TextsGoBackWholeAndUntouchedOnesAsTheirOwnBytes) {
    struct Case {
        const char* what;
        std::string before;  // the row's bytes when the editor opens
        QString typed;       // null: left as shown
        std::string stored;
    };
    const QString euro = QString::fromUtf8("\xE2\x82\xAC");
    // 17 characters of prefix and 2100 letters make 2117 bytes.
    const std::string longAddress = "http://127.0.0.1/" + std::string(2100, 'a');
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
    // Each case puts the same bytes in both columns, so one expected value serves both boxes. For
    // example, the byte E9 is shown as one character, and once an exclamation mark is added the
    // stored text holds C3 A9 21 after "Caf".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The row must be set again each round, since the previous editor wrote its result there.
        m_window.SetRowText(1, kAddressColumn, c.before.c_str());
        m_window.SetRowText(1, kNameColumn, c.before.c_str());
        CEntryDialog dialog(&m_window, 1);
        ASSERT_TRUE(ShowAndActivate(dialog));
        if (c.before.starts_with("Caf")) {
            EXPECT_EQ(Box(dialog, CEntryDialog::kNameBox)->text().left(4),
                      QString::fromUtf8("Caf\xC3\xA9"));
        }
        // An empty string is not a null one: the "emptied" case passes this test and clears the
        // boxes, while a null text leaves them as loaded.
        if (!c.typed.isNull()) {
            Box(dialog, CEntryDialog::kAddressBox)->setText(c.typed);
            Box(dialog, CEntryDialog::kNameBox)->setText(c.typed);
        }
        CloseDialog(dialog, CloseBy::Escape);
        EXPECT_EQ(m_window.m_rows[1].texts[kAddressColumn], c.stored);
        EXPECT_EQ(m_window.m_rows[1].texts[kNameColumn], c.stored);
    }
}

TEST_F(EntryDialogTest, TypedThreeHundredCharactersAreStoredWhole) {
    CEntryDialog dialog(&m_window, 1);
    ASSERT_TRUE(ShowAndActivate(dialog));
    QLineEdit* address = Box(dialog, CEntryDialog::kAddressBox);
    address->setFocus();
    // With the loaded address selected, the first key replaces it; otherwise the typed text would
    // be added to it.
    address->selectAll();
    // 17 + 283 = 300 characters.
    const QString typed = QString("http://127.0.0.1/") + QString(283, 'x');
    QTest::keyClicks(address, typed);
    // Proves the box took every key, so a shorter text in the row could only come from storing it.
    ASSERT_EQ(address->text(), typed);
    CloseDialog(dialog, CloseBy::Enter);
    EXPECT_EQ(m_window.m_rows[1].texts[kAddressColumn], typed.toStdString());
}

}  // namespace
