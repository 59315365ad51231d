// SPDX-License-Identifier: MIT
// The context menu opens only while a row is selected; a right-click on a
// row selects it first, and the keyboard's menu key opens it too.
#include <QContextMenuEvent>
#include <QLabel>
#include <QTest>

#include "app/window/command_ids.h"
#include "engine/watch_table.h"
#include "tests/app/app_fixture.h"

namespace {

const QStringList kMenuTexts = {"Mark URL checked",  "Mark All URLs checked", "Suppress URL",
                                "Modify URL",        "Launch Watcher",        "Settings",
                                "Show changes\u2026"};

class ContextMenuTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        WriteSettings({{"One", "http://127.0.0.1:9/1", 5}, {"Two", "http://127.0.0.1:9/2", 6}});
        Open();
    }
    // A point of the list below the last row.
    QPoint EmptyListPoint() { return {40, List().viewport()->height() - 5}; }
};

TEST_F(ContextMenuTest, NoRowSelectedOpensNoMenu) {
    ASSERT_EQ(List().SelectedRow(), -1);
    EXPECT_TRUE(RightClick(List().viewport(), EmptyListPoint()).isEmpty());
    auto* status = Find<QLabel>(IDC_STATUS_LINE);
    EXPECT_TRUE(RightClick(status, {5, 5}).isEmpty());
}

TEST_F(ContextMenuTest, RightClickOnRowSelectsItAndOpensMenu) {
    EXPECT_EQ(RightClick(List().viewport(), RowPoint(1)), kMenuTexts);
    EXPECT_EQ(List().SelectedRow(), 1);
    // With a row selected, a request from elsewhere in the window opens it too.
    EXPECT_EQ(RightClick(Find(IDC_STATUS_LINE), {5, 5}), kMenuTexts);
}

TEST_F(ContextMenuTest, MenuKeyOpensMenuForSelectedRow) {
    List().setFocus();
    List().selectRow(0);
    const QStringList texts = PopupDuring([&] {
        QContextMenuEvent request(QContextMenuEvent::Keyboard, {10, 10},
                                  List().mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(&List(), &request);
    });
    EXPECT_EQ(texts, kMenuTexts);
}

TEST_F(ContextMenuTest, MarkedRowIsNoLongerSelected) {
    // "Mark URL checked" re-baselines the row and puts it into the watched
    // state, which takes the selection off it: a right-click outside the
    // rows then opens nothing, one on a row opens the menu again.
    m_window.reset();
    const std::string url = ServeText("/page", "text\n");
    WriteSettings({{"Page", url, 1}});
    Open();
    Window().SetRowState(0, kChangedState);
    List().selectRow(0);
    Window().OnCommand(ID_MARK_URL_CHECKED);
    ASSERT_TRUE(WaitForIdle());  // the mark runs on a worker
    EXPECT_EQ(m_server.RequestCount("/page"), 1);
    EXPECT_EQ(RowState(0), kWatchedState);
    EXPECT_EQ(List().SelectedRow(), -1);
    EXPECT_TRUE(RightClick(List().viewport(), EmptyListPoint()).isEmpty());
    EXPECT_EQ(RightClick(List().viewport(), RowPoint(0)), kMenuTexts);
}

}  // namespace
