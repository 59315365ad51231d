// SPDX-License-Identifier: MIT
// What the engine tells the window beyond the row states: the failure of an
// entry's last fetch with its reason, and the entries a hidden pass found
// changed.
#include <ctime>

#include "tests/engine/cycle/cycle_fixture.h"
#include "tests/support/http_server.h"

namespace {

class ReportTest : public CycleTest {
protected:
    void RunPass() {
        engine.StartCheckPass();
        ASSERT_TRUE(RunWorkerToEnd());
    }
    std::string Failure(int row) const { return window.m_rows[static_cast<size_t>(row)].failure; }

    LoopbackHttpServer server;
};

// Remembers every report, and the row states at each, as the window would.
class ReportingWindow : public CRecordingWindow {
public:
    void EntryFetched(int row, const FetchReport& report) override {
        CRecordingWindow::EntryFetched(row, report);
        reports.push_back({row, report, GetRowState(row)});
    }
    struct Seen {
        int row;
        FetchReport report;
        unsigned stateThen;
    };
    std::vector<Seen> reports;
};

TEST_F(ReportTest, AFailureShowsItsReasonUntilTheNextGoodFetchWithTheRowStateUntouched) {
    server.Serve("/flaky", ScriptedReply().Reset());
    server.ServePage("/fine", "<p>fine</p>\n");
    RefusingPort port;
    engine.AddEntry(server.Url("/flaky").c_str(), "flaky");
    engine.AddEntry(server.Url("/fine").c_str(), "fine");
    engine.AddEntry(port.Url().c_str(), "down");

    RunPass();
    EXPECT_TRUE(Failure(0).starts_with("Error: (")) << Failure(0);
    EXPECT_EQ(Failure(1), "");
    EXPECT_TRUE(Failure(2).starts_with("Error: (7) ")) << Failure(2);
    EXPECT_EQ(window.GetRowState(0), kWatchedState);
    EXPECT_EQ(window.GetRowState(1), kChangedState);
    EXPECT_EQ(window.GetRowState(2), kWatchedState);
    EXPECT_EQ(window.m_statusText, "Status: URLs checking done. 2 failed");

    // The page comes back: its next fetch clears the failure. The other
    // stays failed, and the changed row is not fetched, so keeps its state.
    server.ServePage("/flaky", "<p>back</p>\n");
    RunPass();
    EXPECT_EQ(Failure(0), "");
    EXPECT_EQ(window.GetRowState(0), kChangedState);
    EXPECT_TRUE(Failure(2).starts_with("Error: (7) "));
    EXPECT_EQ(window.m_statusText, "Status: URLs checking done. 1 failed");

    // Marking fetches too: a failed mark shows the failure and the row is
    // still put into the watched state, as it always was.
    server.Serve("/flaky", ScriptedReply().Reset());
    engine.MarkEntryChecked(0);
    ASSERT_TRUE(RunWorkerToEnd());  // the mark runs on a worker
    EXPECT_TRUE(Failure(0).starts_with("Error: ("));
    EXPECT_EQ(window.GetRowState(0), kWatchedState);
    server.ServePage("/flaky", "<p>back</p>\n");
    engine.MarkEntryChecked(0);
    ASSERT_TRUE(RunWorkerToEnd());  // the mark runs on a worker
    EXPECT_EQ(Failure(0), "");
}

TEST(ReportLinesTest, AReportCarriesEveryLineOfItsFetchAndTheTimeOfTheTry) {
    LoopbackHttpServer server;
    server.ServePage("/ok", "<p>ok</p>\n");
    server.ServePage("/huge", std::string(70000, 'x'));
    ReportingWindow window;
    FakeSound sound;
    CWatchEngine engine(window, &sound);
    engine.SetDiagnosticsEcho(false);
    engine.AddEntry(server.Url("/ok").c_str(), "ok");
    engine.AddEntry(server.Url("/huge").c_str(), "huge");
    const std::time_t before = std::time(nullptr);

    engine.StartCheckPass();
    ASSERT_TRUE(window.RunUntil([&] { return !engine.IsWorkerRunning(); }, 20s));

    ASSERT_EQ(window.reports.size(), 2u);
    const FetchReport& ok = window.reports[0].report;
    EXPECT_FALSE(ok.failed);
    EXPECT_EQ(ok.reason, "");
    EXPECT_EQ(ok.lines, std::vector<std::string>{"Status Code is 200"});
    EXPECT_GE(ok.when, before);
    EXPECT_LE(ok.when, std::time(nullptr));
    // Too large a page fails after the status line, with no line of its own:
    // the reason is not the status line.
    const FetchReport& huge = window.reports[1].report;
    EXPECT_TRUE(huge.failed);
    EXPECT_EQ(huge.lines, std::vector<std::string>{"Status Code is 200"});
    EXPECT_EQ(huge.reason, "Error: the page's text does not fit in the page buffer");
    // Reported before the row's state is set for the outcome.
    EXPECT_EQ(window.reports[0].stateThen, kWatchedState);
}

TEST_F(ReportTest, AHiddenPassNamesWhatItFoundChangedOnceAndOnlyWhenSwitchedOn) {
    server.ServePage("/a", "<p>a</p>\n");
    server.ServePage("/b", "<p>b</p>\n");
    server.ServePage("/c", "<p>c</p>\n");
    engine.AddEntry(server.Url("/a").c_str(), "Alpha");
    engine.AddEntry(server.Url("/b").c_str(), "");  // named by its address
    engine.AddEntry(server.Url("/c").c_str(), "Gamma");

    // Seen with the window open: the row is the sign, no notification.
    window.SetRowState(1, kChangedState);
    window.SetRowState(2, kChangedState);
    RunPass();
    EXPECT_EQ(window.GetRowState(0), kChangedState);
    EXPECT_TRUE(window.m_notifications.empty());

    // Hidden: a pass that finds only rows that stay changed announces none.
    window.m_visible = false;
    RunPass();
    EXPECT_TRUE(window.m_notifications.empty());
    EXPECT_EQ(window.m_trayChanges.size(), 1u);  // the icon still switches

    // Newly changed entries, in row order, each once.
    window.SetRowState(1, kWatchedState);
    window.SetRowState(2, kWatchedState);
    RunPass();
    ASSERT_EQ(window.m_notifications.size(), 1u);
    EXPECT_EQ(window.m_notifications[0], (std::vector<std::string>{server.Url("/b"), "Gamma"}));
    RunPass();
    EXPECT_EQ(window.m_notifications.size(), 1u);

    // Switched off: the icon only.
    engine.SetNotifyFlag(0);
    window.SetRowState(0, kWatchedState);
    server.ServePage("/a", "<p>a, later</p>\n");
    RunPass();
    EXPECT_EQ(window.GetRowState(0), kChangedState);
    EXPECT_EQ(window.m_notifications.size(), 1u);
}

}  // namespace
