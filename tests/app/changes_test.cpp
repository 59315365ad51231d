// SPDX-License-Identifier: MIT
// What the main window tells of a change: "Show changes…" in the row's menu
// and what the view's buttons do, the changed row's tooltip, and the
// notification's quote of the first added line.
#include <QApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QPushButton>
#include <QToolTip>

#include "app/window/command_ids.h"
#include "app/window/desktop_notifier.h"
#include "dialogs/changes_dialog.h"
#include "engine/watch_table.h"
#include "tests/app/app_fixture.h"
#include "tests/support/scoped_env.h"

namespace {

const QString kShowChanges = QStringLiteral("Show changes\u2026");

class ChangesTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        m_url = ServeText("/page", "opening hours\nMon 9-17\n");
        WriteSettings({{"Shop", m_url, ChecksumOf("opening hours\nMon 9-17\n")}});
        Open();
    }
    void Keep(const std::string& text, std::time_t when) {
        ASSERT_TRUE(
            Window().Engine().TextHistory().Keep(EntryHistoryKey(m_url, "", false), text, when));
    }
    // Whether "Show changes…" is enabled in the menu the row opens.
    bool ShowChangesEnabled() {
        List().selectRow(0);
        PopupDuring([&] { Window().OnContextMenu(List().viewport()->mapToGlobal(RowPoint(0))); });
        for (QAction* action : Window().ContextMenu()->actions()) {
            if (action->text() == kShowChanges) {
                return action->isEnabled();
            }
        }
        return false;
    }

    TempDir m_state;
    ScopedEnv m_stateHome{"XDG_STATE_HOME", m_state.Path().string()};
    std::string m_url;
};

TEST_F(ChangesTest, ShowChangesNeedsTwoVersionsAndItsButtonsActOnTheRow) {
    EXPECT_FALSE(ShowChangesEnabled());
    Keep("opening hours\n", 1000);
    EXPECT_FALSE(ShowChangesEnabled());
    Keep("opening hours\nMon 9-17\n", 2000);
    EXPECT_TRUE(ShowChangesEnabled());

    // "Mark URL checked" closes the view and re-baselines the row.
    Window().SetRowState(0, kChangedState);
    m_modals.answer = [](QWidget* modal) {
        FindControl<QPushButton>(modal, CChangesDialog::kMarkButton)->click();
        return true;
    };
    const int requests = m_server.RequestCount("/page");
    List().selectRow(0);
    Window().OnCommand(ID_SHOW_CHANGES);
    ASSERT_FALSE(m_modals.seen.empty());
    EXPECT_EQ(m_modals.seen.back().className, "CChangesDialog");
    EXPECT_EQ(m_modals.seen.back().title, "Changes of Shop");
    ASSERT_TRUE(WaitForIdle());  // the mark runs on a worker
    EXPECT_EQ(m_server.RequestCount("/page"), requests + 1);
    EXPECT_EQ(RowState(0), kWatchedState);

    // "Close" does nothing more.
    m_modals.answer = nullptr;
    List().selectRow(0);
    Window().OnCommand(ID_SHOW_CHANGES);
    EXPECT_EQ(m_server.RequestCount("/page"), requests + 1);
}

TEST_F(ChangesTest, ChangedRowsTooltipCountsTheLinesSinceTheBaseline) {
    Keep("opening hours\nMon 9-17\n", 1000);
    Keep("opening hours\nMon 9-18\nSat 10-14\n", 2000);
    EXPECT_EQ(Window().RowToolTip(0), "") << "a watched row";
    Window().SetRowState(0, kChangedState);
    const QString expected =
        QStringLiteral("+2 \u22121 lines since %1").arg(CChangesDialog::ShownTime(1000));
    EXPECT_EQ(Window().RowToolTip(0), expected);

    // What resting the pointer on the row shows.
    QHelpEvent help(QEvent::ToolTip, RowPoint(0), List().viewport()->mapToGlobal(RowPoint(0)));
    QApplication::sendEvent(List().viewport(), &help);
    EXPECT_EQ(QToolTip::text(), expected);
    QToolTip::hideText();
}

TEST(ChangedEntriesQuoteTest, NamesEachEntryAndQuotesItsFirstAddedLine) {
    struct Case {
        std::vector<ChangedEntryNote> entries;
        std::string text;
    };
    const std::string longLine(150, 'x');
    const Case cases[] = {
        {{{"News", ""}}, "News"},  // nothing kept: the names alone, as ever
        {{{"News", "Sale ends today"}}, "News: \u201cSale ends today\u201d"},
        {{{"News", "  spaced \t out  "}, {"Quiet", ""}}, "News: \u201cspaced out\u201d\nQuiet"},
        {{{"Long", longLine}}, "Long: \u201c" + std::string(99, 'x') + "\u2026\u201d"},
        {{{"A", "a"}, {"B", ""}, {"C", ""}, {"D", ""}, {"E", ""}, {"F", "f"}},
         "A: \u201ca\u201d\nB\nC\nD\nE\nand 1 more"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChangedEntriesText(c.entries).toStdString(), c.text);
    }
}

}  // namespace
