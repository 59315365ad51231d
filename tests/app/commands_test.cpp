// SPDX-License-Identifier: MIT
// The command dispatch, by command id, and the window menu: what each
// command does with and without a selected row, and the greying of the six
// list commands while a worker runs.
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include "app/command_ids.h"
#include "engine/watch_table.h"
#include "tests/app/app_fixture.h"

namespace {

// Drives the window's command handlers and checks what they leave behind: rows, engine baselines,
// modal windows and the requests the local server counted. SetUp serves three pages and opens a
// window on settings that list them. Marking a single row is finished when OnCommand returns, so
// its results are read at once. A check pass and marking all rows go on in a worker, so those
// tests look at the greyed menu first and call WaitForIdle before they read results.
class CommandsTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // The pages must be served first, because the settings written next hold the addresses the
        // server gives out.
        m_urls = {ServeText("/0", "zero\n"), ServeText("/1", "one\n"), ServeText("/2", "two\n")};
        // The baselines differ from one another, so a slot's value tells which entry it belongs
        // to. They also differ from the checksums of the served pages, so a check pass finds every
        // row changed.
        WriteSettings({{"Zero", m_urls[0], 10}, {"One", m_urls[1], 11}, {"Two", m_urls[2], 12}});
        Open();
    }
    // Not the opposite of CommandsGreyed: with some items enabled and others not, both return
    // false, so a half-greyed menu fails either check.
    bool CommandsEnabled() {
        for (QAction* item : Window().ContextMenu()->actions()) {
            if (!item->isEnabled()) {
                return false;
            }
        }
        return true;
    }
    bool CommandsGreyed() {
        for (QAction* item : Window().ContextMenu()->actions()) {
            if (item->isEnabled()) {
                return false;
            }
        }
        return true;
    }
    // The classes of the modal windows a command opened.
    QStringList ModalsDuring(const std::function<void()>& command) {
        // Drops what opening the window or an earlier command recorded, so the result holds only
        // this command's modals. The records stay in m_modals afterwards for a test to read titles
        // from.
        m_modals.seen.clear();
        command();
        QStringList classes;
        for (const auto& seen : m_modals.seen) {
            classes << seen.className;
        }
        return classes;
    }
    std::vector<std::string> m_urls;
};

TEST_F(CommandsTest, CommandsThatNeedASelectedRowDoNothingWithout) {
    ASSERT_EQ(List().SelectedRow(), -1);
    for (int id : {ID_SUPPRESS_URL, ID_MODIFY_URL, ID_MARK_URL_CHECKED}) {
        EXPECT_TRUE(ModalsDuring([&] { Window().OnCommand(id); }).isEmpty()) << id;
        EXPECT_EQ(List().rowCount(), 3) << id;
    }
    // Marking a row fetches its page before OnCommand returns, so a count of zero here shows that
    // no fetch was made.
    for (const char* path : {"/0", "/1", "/2"}) {
        EXPECT_EQ(m_server.RequestCount(path), 0) << path;
    }
}

TEST_F(CommandsTest, SuppressRemovesSelectedRowAndLeavesNoneSelected) {
    List().selectRow(1);
    Window().OnCommand(ID_SUPPRESS_URL);
    ASSERT_EQ(List().rowCount(), 2);
    EXPECT_EQ(RowText(1, kNameColumn), "Two");
    // Baselines move up with their rows: 10, 11, 12 becomes 10, 12 and a free slot. If they stayed
    // in place, "Two" would be compared with the baseline of the removed "One".
    EXPECT_EQ(Window().Engine().Slot(1), 12) << "the later entry keeps its baseline";
    EXPECT_EQ(Window().Engine().Slot(2), kFreeSlot);
    EXPECT_EQ(List().SelectedRow(), -1) << "the next row is not picked for the user";
    // Checked apart from the selection because a Qt item view by itself moves the current index to
    // a neighbour when the current row is removed.
    EXPECT_FALSE(List().currentIndex().isValid());

    // The last row too: the one before it is not picked either.
    List().selectRow(1);
    Window().OnCommand(ID_SUPPRESS_URL);
    ASSERT_EQ(List().rowCount(), 1);
    EXPECT_EQ(List().SelectedRow(), -1);
    // So a second "Suppress URL" removes nothing.
    Window().OnCommand(ID_SUPPRESS_URL);
    EXPECT_EQ(List().rowCount(), 1);
}

TEST_F(CommandsTest, ModifyOpensEntryEditorOnSelectedRow) {
    List().selectRow(2);
    EXPECT_EQ(ModalsDuring([&] { Window().OnCommand(ID_MODIFY_URL); }),
              QStringList{"CEntryDialog"});
    EXPECT_EQ(m_modals.seen[0].title, "URL watching changes");
    EXPECT_EQ(RowText(2, kAddressColumn), m_urls[2]) << "closed without a change";
}

TEST_F(CommandsTest, MarkCheckedRebaselinesSelectedRow) {
    // The row starts out watched, so it is set to changed first; otherwise the state check at the
    // end would pass even if the command did nothing.
    Window().SetRowState(1, kChangedState);
    List().selectRow(1);
    Window().OnCommand(ID_MARK_URL_CHECKED);
    EXPECT_EQ(m_server.RequestCount("/1"), 1);
    EXPECT_EQ(Window().Engine().Slot(1), ChecksumOf("one\n"));
    EXPECT_EQ(RowState(1), kWatchedState);
}

// Records the pointer the program shows when the mark reads the row's
// address (just before its fetch) and when it sets the row's state (just
// after).
class PointerProbe : public CWatchDialog {
public:
    // Off while the window is being set up, so that the test's own SetRowState call is not
    // recorded.
    bool armed = false;
    std::vector<Qt::CursorShape> shapes;

    std::string GetRowText(int row, int column) override {
        if (armed && column == kAddressColumn) {
            Record();
        }
        return CWatchDialog::GetRowText(row, column);
    }
    void SetRowState(int row, unsigned state) override {
        if (armed) {
            // Recorded before the base class acts, so the shape is the one in force when the state
            // is about to be set.
            Record();
        }
        CWatchDialog::SetRowState(row, state);
    }

private:
    void Record() {
        const QCursor* pointer = QGuiApplication::overrideCursor();
        // With no override cursor set Qt returns null, which is noted as an arrow. A busy pointer
        // restored too early thus shows up as a wrong entry in the list.
        shapes.push_back(pointer != nullptr ? pointer->shape() : Qt::ArrowCursor);
    }
};

TEST_F(CommandsTest, MarkCheckedShowsTheBusyPointerWhileItFetches) {
    m_window.reset();
    auto probe = std::make_unique<PointerProbe>();
    // Taken before the move below. Moving a unique_ptr leaves the object where it is, so the
    // reference stays good for as long as m_window owns the probe.
    PointerProbe& window = *probe;
    m_window = std::move(probe);
    window.show();
    window.SetRowState(1, kChangedState);
    List().selectRow(1);

    window.armed = true;
    window.OnCommand(ID_MARK_URL_CHECKED);
    window.armed = false;
    EXPECT_EQ(m_server.RequestCount("/1"), 1);
    // One entry from the address read before the fetch and one from the state set after it: the
    // pointer is busy on both sides of the fetch.
    EXPECT_EQ(window.shapes, (std::vector<Qt::CursorShape>{Qt::WaitCursor, Qt::WaitCursor}));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the normal pointer is back";
}

TEST_F(CommandsTest, LaunchWatcherGreysListCommandsUntilThePassEnds) {
    // With nothing selected too: the pass does not need a row.
    Window().OnCommand(ID_LAUNCH_WATCHER);
    EXPECT_TRUE(Window().Engine().IsWorkerRunning()) << "the pass starts at once";
    // The greyed menu and the stopped timer exist only during the pass, so they are checked before
    // WaitForIdle.
    EXPECT_TRUE(CommandsGreyed());
    EXPECT_FALSE(Window().PeriodTimer().isActive());
    // The window menu's About and Settings still work during the pass.
    EXPECT_EQ(ModalsDuring([&] { Window().OnSysCommand(IDM_SYS_SETTINGS); }),
              QStringList{"CSettingsDialog"});
    EXPECT_EQ(ModalsDuring([&] { Window().OnSysCommand(IDM_SYS_ABOUT); }),
              QStringList{"CAboutDialog"});

    ASSERT_TRUE(WaitForIdle());
    EXPECT_TRUE(CommandsEnabled());
    EXPECT_TRUE(Window().PeriodTimer().isActive()) << "the timer starts again after the pass";
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(m_server.RequestCount("/" + std::to_string(row)), 1) << row;
        EXPECT_EQ(RowState(row), kChangedState) << "every baseline differed, row " << row;
    }
    // The trailing space belongs to the text: a count such as "1 failed" follows it when entries
    // failed.
    EXPECT_EQ(Find<QLabel>(IDC_STATUS_LINE)->text(), "Status: URLs checking done. ");
}

TEST_F(CommandsTest, MarkAllGreysListCommandsAndRebaselinesEveryRow) {
    for (int row = 0; row < 3; ++row) {
        Window().SetRowState(row, kChangedState);
    }
    Window().OnCommand(ID_MARK_ALL_CHECKED);
    EXPECT_TRUE(CommandsGreyed());
    ASSERT_TRUE(WaitForIdle());
    EXPECT_TRUE(CommandsEnabled());
    EXPECT_EQ(Window().Engine().Slot(2), ChecksumOf("two\n"));
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(RowState(row), kWatchedState) << row;
    }
    EXPECT_EQ(Find<QLabel>(IDC_STATUS_LINE)->text(), "marking all URLs done.");
}

TEST_F(CommandsTest, SettingsFromEitherMenuOpensTheSameDialog) {
    EXPECT_EQ(ModalsDuring([&] { Window().OnCommand(ID_SETTINGS); }),
              QStringList{"CSettingsDialog"});
    EXPECT_EQ(ModalsDuring([&] { Window().OnSysCommand(IDM_SYS_SETTINGS); }),
              QStringList{"CSettingsDialog"});
    // The low four bits of a window menu command are ignored.
    EXPECT_EQ(ModalsDuring([&] { Window().OnSysCommand(IDM_SYS_SETTINGS | 0xF); }),
              QStringList{"CSettingsDialog"});
    EXPECT_EQ(ModalsDuring([&] { Window().OnSysCommand(IDM_SYS_ABOUT | 0x3); }),
              QStringList{"CAboutDialog"});
}

TEST_F(CommandsTest, KeyCommandsAndUnknownIdsDoNothing) {
    // With a row selected, an id sent by mistake to a command that needs a row would have
    // something to act on and be noticed.
    List().selectRow(0);
    for (int id : {ID_KEY_ESCAPE, ID_KEY_ENTER, 0, 32778, 40000}) {
        EXPECT_TRUE(ModalsDuring([&] { Window().OnCommand(id); }).isEmpty()) << id;
        EXPECT_FALSE(Window().Engine().IsWorkerRunning()) << id;
        EXPECT_EQ(List().rowCount(), 3) << id;
        EXPECT_TRUE(Window().isVisible()) << id;
    }
    for (const char* path : {"/0", "/1", "/2"}) {
        EXPECT_EQ(m_server.RequestCount(path), 0) << path;
    }
}

TEST_F(CommandsTest, WindowMenuMinimizesAndCloses) {
    Window().OnSysCommand(SC_MINIMIZE);
    EXPECT_TRUE(Window().isMinimized()) << "no notification area here: stays minimised";
    Window().showNormal();
    Window().OnSysCommand(SC_CLOSE);
    // Hiding is waited for rather than expected at once. The window object itself still exists,
    // owned by the fixture, so it can be asked.
    EXPECT_TRUE(WaitFor([&] { return !Window().isVisible(); }));
}

TEST_F(CommandsTest, ChosenMenuItemReachesTheDispatch) {
    // Through the menu as a person picks an item, not by calling OnCommand.
    List().selectRow(0);
    // Queued before the menu opens, because OnContextMenu does not return until the menu closes;
    // the timer fires inside the menu's own event loop.
    QTimer::singleShot(0, [&] {
        QMenu* menu = Window().ContextMenu();
        menu->setActiveAction(menu->actions().value(2));  // "Suppress URL"
        QTest::keyClick(menu, Qt::Key_Return);
    });
    Window().OnContextMenu(Window().mapToGlobal(QPoint(20, 60)));
    EXPECT_EQ(List().rowCount(), 2);
    EXPECT_EQ(RowText(0, kNameColumn), "One");
    // Nothing is selected now: a right-click below the rows opens no menu.
    const QPoint below(RowPoint(1).x(), RowPoint(1).y() + 60);
    EXPECT_TRUE(RightClick(List().viewport(), below).isEmpty());
}

}  // namespace
