// SPDX-License-Identifier: MIT
// A failed entry in the list: muted, a marked picture and a tooltip with
// the failure and the time of the try, apart from the row state; the
// body of a desktop notification.
#include <QDateTime>

#include <QLabel>

#include "app/window/command_ids.h"
#include "app/window/desktop_notifier.h"
#include "engine/watch_table.h"
#include "tests/app/app_fixture.h"

namespace {

class FailureTest : public AppTest {
protected:
    void RunPass() {
        Window().Engine().StartCheckPass();
        ASSERT_TRUE(WaitForIdle());
    }
    QTableWidgetItem* Cell(int row, int column) { return List().item(row, column); }
};

TEST_F(FailureTest, AFailedRowShowsWhyAndWhenUntilTheNextGoodFetch) {
    m_server.Serve("/flaky", ScriptedReply().Reset());
    const std::string flaky = m_server.Url("/flaky");
    const std::string fine = ServeText("/fine", "fine\n");
    WriteSettings({{"Flaky", flaky, 1}, {"Fine", fine, ChecksumOf("fine\n")}});
    Open();
    const qint64 before = QDateTime::currentSecsSinceEpoch();

    RunPass();
    const QString tip = Cell(0, kNameColumn)->toolTip();
    EXPECT_TRUE(tip.startsWith("The last check failed: Error: (")) << tip.toStdString();
    const qsizetype at = tip.indexOf("\nLast try: ");
    ASSERT_GT(at, 0) << tip.toStdString();
    const QDateTime tried =
        QDateTime::fromString(tip.mid(at + 11), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    ASSERT_TRUE(tried.isValid()) << tip.toStdString();
    EXPECT_GE(tried.toSecsSinceEpoch(), before);
    EXPECT_LE(tried.toSecsSinceEpoch(), QDateTime::currentSecsSinceEpoch());
    EXPECT_EQ(List().RowFailure(0), tip);
    for (int column : {kStateColumn, kAddressColumn}) {
        EXPECT_EQ(Cell(0, column)->toolTip(), tip);
    }
    EXPECT_TRUE(Cell(0, kNameColumn)->data(Qt::ForegroundRole).isValid());
    EXPECT_EQ(RowState(0), kWatchedState);
    EXPECT_EQ(Cell(1, kNameColumn)->toolTip(), "");
    EXPECT_EQ(RowState(1), kWatchedState);
    EXPECT_EQ(Find<QLabel>(IDC_STATUS_LINE)->text(), "Status: URLs checking done. 1 failed");

    // A state set while failed keeps the failure; the next good fetch
    // clears it and leaves the state the pass gave.
    Window().SetRowState(0, kWatchedState);
    EXPECT_EQ(List().RowFailure(0), tip);
    m_server.ServePage("/flaky", "back\n", "text/plain");
    RunPass();
    EXPECT_EQ(List().RowFailure(0), "");
    EXPECT_EQ(Cell(0, kNameColumn)->toolTip(), "");
    EXPECT_FALSE(Cell(0, kNameColumn)->data(Qt::ForegroundRole).isValid());
    EXPECT_EQ(RowState(0), kChangedState);
    EXPECT_EQ(Find<QLabel>(IDC_STATUS_LINE)->text(), "Status: URLs checking done. ");
}

TEST(ChangedEntriesTextTest, NamesAtMostFiveThenHowManyMore) {
    struct Case {
        std::vector<std::string> names;
        const char* text;
    };
    const Case cases[] = {
        {{"News"}, "News"},
        {{"A", "B"}, "A, B"},
        {{"A", "B", "C", "D", "E"}, "A, B, C, D, E"},
        {{"A", "B", "C", "D", "E", "F"}, "A, B, C, D, E and 1 more"},
        {{"A", "B", "C", "D", "E", "F", "G", "H"}, "A, B, C, D, E and 3 more"},
        {{"Caf\xC3\xA9 <b>&"}, "Caf\xC3\xA9 <b>&"},
        {{"Caf\xE9"}, "Caf\xC3\xA9"},  // stored by a program on Windows
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChangedEntriesText(c.names).toStdString(), c.text);
    }
}

}  // namespace
