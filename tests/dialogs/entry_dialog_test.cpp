// The entry editor: both boxes filled from the row and written back on
// every way of closing, each cut to 255 bytes.
#include <gtest/gtest.h>

#include <QLineEdit>

#include "dialogs/control_id.h"
#include "dialogs/dialog_units.h"
#include "dialogs/entry_dialog.h"
#include "engine/watch_table.h"
#include "tests/dialogs/dialog_driver.h"
#include "tests/support/recording_window.h"

namespace {

class EntryDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_window.InsertRow(0);
        m_window.InsertRow(1);
        m_window.SetRowText(1, kNameColumn, "Daily news");
        m_window.SetRowText(1, kAddressColumn, "http://127.0.0.1/news.html");
        m_window.SetRowState(1, kChangedState);
    }

    static QLineEdit* Box(CEntryDialog& dialog, int id) {
        return FindControl<QLineEdit>(&dialog, id);
    }

    CRecordingWindow m_window;
};

TEST_F(EntryDialogTest, LayoutAndBoxesFilledFromTheRow) {
    CEntryDialog dialog(&m_window, 1);
    const CDialogUnits units(dialog.font());
    EXPECT_EQ(dialog.windowTitle(), "URL watching changes");
    EXPECT_EQ(dialog.size(), units.Size(361, 38));
    ASSERT_NE(Box(dialog, CEntryDialog::kNameBox), nullptr);
    ASSERT_NE(Box(dialog, CEntryDialog::kAddressBox), nullptr);
    EXPECT_EQ(Box(dialog, CEntryDialog::kNameBox)->geometry(), units.Rect(2, 1, 103, 14));
    EXPECT_EQ(Box(dialog, CEntryDialog::kAddressBox)->geometry(), units.Rect(2, 18, 356, 14));
    EXPECT_EQ(Box(dialog, CEntryDialog::kNameBox)->text(), "Daily news");
    EXPECT_EQ(Box(dialog, CEntryDialog::kAddressBox)->text(), "http://127.0.0.1/news.html");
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

TEST_F(EntryDialogTest, TextsAreCutTo255BytesOnWhole) {
    struct Case {
        const char* what;
        QString typed;
        std::string stored;
    };
    const QString euro = QString::fromUtf8("\xE2\x82\xAC");  // three bytes in UTF-8
    const Case cases[] = {
        {"unchanged", "http://127.0.0.1/news.html", "http://127.0.0.1/news.html"},
        {"empty", "", ""},
        {"300 characters", QString(300, 'a'), std::string(255, 'a')},
        {"255 characters", QString(255, 'b'), std::string(255, 'b')},
        // 253 + 3 bytes would be 256: the euro sign does not fit and is left out whole.
        {"multi-byte at the cut", QString(253, 'c') + euro, std::string(253, 'c')},
        {"multi-byte that fits", QString(252, 'd') + euro, std::string(252, 'd') + "\xE2\x82\xAC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CEntryDialog dialog(&m_window, 1);
        ASSERT_TRUE(ShowAndActivate(dialog));
        Box(dialog, CEntryDialog::kAddressBox)->setText(c.typed);
        Box(dialog, CEntryDialog::kNameBox)->setText(c.typed);
        CloseDialog(dialog, CloseBy::Escape);
        EXPECT_EQ(m_window.m_rows[1].texts[kAddressColumn], c.stored);
        EXPECT_EQ(m_window.m_rows[1].texts[kNameColumn], c.stored);
    }
}

TEST_F(EntryDialogTest, TypedThreeHundredCharactersAreStoredAsTheFirst255) {
    CEntryDialog dialog(&m_window, 1);
    ASSERT_TRUE(ShowAndActivate(dialog));
    QLineEdit* address = Box(dialog, CEntryDialog::kAddressBox);
    address->setFocus();
    address->selectAll();
    const QString typed = QString("http://127.0.0.1/") + QString(283, 'x');
    QTest::keyClicks(address, typed);
    ASSERT_EQ(address->text(), typed);
    CloseDialog(dialog, CloseBy::Enter);
    EXPECT_EQ(m_window.m_rows[1].texts[kAddressColumn], typed.left(255).toStdString());
}

}  // namespace
