// SPDX-License-Identifier: MIT
// The check pass and marking against pages served on 127.0.0.1: what is
// flagged, what is fetched again, what marking stores, and closing while a
// page stalls.
#include <algorithm>
#include <condition_variable>
#include <string>

#include "fetch/checksum.h"
#include "fetch/fetch_page.h"
#include "tests/engine/cycle/cycle_fixture.h"
#include "tests/support/http_server.h"

namespace {

// The baseline a fetch of path gives now, fetched apart from the engine.
WatchSlot ChecksumOf(const LoopbackHttpServer& server, const std::string& path) {
    std::vector<char> buffer(kPageBufferSize);
    int length = 0;
    EXPECT_EQ(FetchPage(server.Url(path).c_str(), buffer.data(), kPageBufferSize, &length),
              kFetchOk);
    return PageChecksum(buffer.data(), length);
}

class PageServerTest : public CycleTest {
protected:
    WatchSlot ChecksumOf(const std::string& path) { return ::ChecksumOf(server, path); }
    void RunPass() {
        engine.StartCheckPass();
        ASSERT_TRUE(RunWorkerToEnd());
    }

    LoopbackHttpServer server;
};

TEST_F(PageServerTest, NewEntryIsFlaggedAtItsFirstPassUnlessItsChecksumIsZero) {
    struct Case {
        const char* what;
        const char* body;
        bool flagged;
    };
    const Case cases[] = {
        {"page with text", "<p>Opening hours: 9 to 5</p>\n", true},
        {"empty page", "", false},
    };
    engine.SetSoundFlag(1);
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].what);
        const std::string path = "/page" + std::to_string(i);
        server.ServePage(path, cases[i].body);
        engine.AddEntry(server.Url(path).c_str(), cases[i].what);
        const size_t wavesBefore = sound.Waves().size();
        RunPass();
        EXPECT_EQ(server.RequestCount(path), 1);
        if (cases[i].flagged) {
            EXPECT_EQ(window.GetRowState(i), kChangedState);
            EXPECT_NE(engine.Slot(i), kNewSlot);
            EXPECT_EQ(engine.Slot(i), ChecksumOf(path));
            EXPECT_EQ(sound.Waves().size(), wavesBefore + 1);
        } else {
            EXPECT_EQ(window.GetRowState(i), kWatchedState);
            EXPECT_EQ(engine.Slot(i), kNewSlot);
            EXPECT_EQ(sound.Waves().size(), wavesBefore);
        }
        // Leave the list without a changed row for the next case.
        engine.MarkEntryChecked(i);
        ASSERT_TRUE(RunWorkerToEnd());  // the mark runs on a worker
    }
}

// The workers run on small stacks. Pages that drive the fetcher and the
// filter hardest (deep nesting, lines cut into many pieces, tags that never
// close, a page that overflows the buffer) are checked and marked on them
// to the end.
TEST_F(PageServerTest, PassAndMarkOverDemandingPagesRunWithinTheWorkersStacks) {
    std::string nested;
    for (int depth = 0; depth < 4000; ++depth) {
        nested += "<div class=\"d" + std::to_string(depth) + "\">";
    }
    nested += "text\n";
    struct Case {
        const char* what;
        std::string body;
        CheckOutcome outcome;
    };
    const Case cases[] = {
        {"deeply nested tags", nested, CheckOutcome::Changed},
        {"one line of many pieces", std::string(60000, 'x') + "\n", CheckOutcome::Changed},
        {"a tag that never closes (nothing left)", "<p " + std::string(60000, 'a'),
         CheckOutcome::Unchanged},
        {"more text than the buffer holds", std::string(70000, 'y') + "\n", CheckOutcome::Failed},
    };
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        const std::string path = "/deep" + std::to_string(i);
        server.ServePage(path, cases[i].body);
        engine.AddEntry(server.Url(path).c_str(), cases[i].what);
    }
    RunPass();
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].what);
        const bool changed = cases[i].outcome == CheckOutcome::Changed;
        EXPECT_EQ(window.GetRowState(i), changed ? kChangedState : kWatchedState);
        EXPECT_EQ(engine.Slot(i) != kNewSlot, changed);
    }
    engine.StartMarkAll();
    ASSERT_TRUE(RunWorkerToEnd());
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        EXPECT_EQ(window.GetRowState(i), kWatchedState) << cases[i].what;
    }
}

// A row opened in the browser while a pass runs is marked checked when the
// pass ends; that pass neither sounds, switches the tray icon nor names it
// in a notification, whether it was changed already or the pass finds it
// changed. Other changed rows alert as ever.
TEST_F(PageServerTest, RowOpenedDuringAPassIsNotAlertedFor) {
    enum class Other { Unchanged, AlreadyChanged, FoundChanged };
    struct Case {
        const char* what;
        bool openedWasChanged;  // row 0 ("opened") is in the changed state already
        Other other;            // row 1 ("other")
        bool alerts;
        std::vector<std::vector<std::string>> notifications;
    };
    const Case cases[] = {
        {"opened row was changed", true, Other::Unchanged, false, {}},
        {"pass finds the opened row changed", false, Other::Unchanged, false, {}},
        {"another row is changed already", true, Other::AlreadyChanged, true, {}},
        {"the pass finds another row changed too", false, Other::FoundChanged, true, {{"other"}}},
    };
    server.ServePage("/opened", "<p>new text</p>\n");
    server.ServePage("/other", "<p>same</p>\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CRecordingWindow caseWindow;
        FakeSound caseSound;
        CWatchEngine caseEngine(caseWindow, &caseSound);
        caseEngine.AddEntry(server.Url("/opened").c_str(), "opened");
        caseEngine.AddEntry(server.Url("/other").c_str(), "other");
        if (c.other != Other::FoundChanged) {
            caseEngine.MarkEntryChecked(1);  // "other" is unchanged from now on
            ASSERT_TRUE(caseWindow.RunUntil([&] { return !caseEngine.IsWorkerRunning(); }));
        }
        caseWindow.SetRowState(0, c.openedWasChanged ? kChangedState : kWatchedState);
        caseWindow.SetRowState(1, c.other == Other::AlreadyChanged ? kChangedState : kWatchedState);
        caseEngine.SetSoundFlag(1);
        caseWindow.m_visible = false;

        caseEngine.StartCheckPass();
        caseEngine.MarkEntryChecked(0);  // the double-click, as the pass starts
        ASSERT_TRUE(caseWindow.RunUntil([&] { return !caseEngine.IsWorkerRunning(); }));

        EXPECT_EQ(caseSound.Waves().size(), c.alerts ? 1u : 0u);
        EXPECT_EQ(caseWindow.m_trayChanges.size(), c.alerts ? 1u : 0u);
        EXPECT_EQ(caseWindow.m_notifications, c.notifications);
        EXPECT_EQ(caseWindow.GetRowState(0), kWatchedState);
        EXPECT_EQ(caseEngine.Slot(0), ChecksumOf("/opened"));
    }
}

TEST_F(PageServerTest, FlaggedEntryIsNotFetchedAgainAndAlertsUntilMarked) {
    server.ServePage("/news", "<p>first</p>\n");
    engine.AddEntry(server.Url("/news").c_str(), "news");
    engine.SetSoundFlag(1);
    RunPass();
    const WatchSlot found = engine.Slot(0);
    server.ServePage("/news", "<p>second version</p>\n");
    RunPass();
    RunPass();
    EXPECT_EQ(server.RequestCount("/news"), 1);
    EXPECT_EQ(engine.Slot(0), found);
    EXPECT_EQ(sound.Waves().size(), 3u);

    engine.MarkEntryChecked(0);
    ASSERT_TRUE(RunWorkerToEnd());  // the mark runs on a worker
    EXPECT_EQ(window.GetRowState(0), kWatchedState);
    EXPECT_EQ(engine.Slot(0), ChecksumOf("/news"));
    RunPass();
    EXPECT_EQ(sound.Waves().size(), 3u);  // nothing changed since the mark
}

// After a mark, only a different checksum is a change: the same bytes in
// another order sum to the same value.
TEST_F(PageServerTest, PassComparesTheChecksumWithTheMarkedBaseline) {
    struct Case {
        const char* what;
        const char* next;
        bool flagged;
    };
    const Case cases[] = {
        {"same page", "<b>abc</b>\n", false},
        {"same bytes reordered", "<b>cba</b>\n", false},
        {"one byte different", "<b>abd</b>\n", true},
    };
    engine.AddEntry(server.Url("/p").c_str(), "p");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.ServePage("/p", "<b>abc</b>\n");
        engine.MarkEntryChecked(0);
        ASSERT_TRUE(RunWorkerToEnd());  // the mark runs on a worker
        const WatchSlot baseline = engine.Slot(0);
        server.ServePage("/p", c.next);
        RunPass();
        EXPECT_EQ(window.GetRowState(0), c.flagged ? kChangedState : kWatchedState);
        EXPECT_EQ(engine.Slot(0) != baseline, c.flagged);
    }
}

TEST_F(PageServerTest, MarkWithAFailedFetchKeepsTheBaselineAndTheNextChangeIsFoundAgain) {
    server.ServePage("/p", "<p>one</p>\n");
    engine.AddEntry(server.Url("/p").c_str(), "p");
    RunPass();
    const WatchSlot found = engine.Slot(0);

    server.Serve("/p", ScriptedReply().Reset());
    engine.MarkEntryChecked(0);
    ASSERT_TRUE(RunWorkerToEnd());  // the mark runs on a worker
    EXPECT_EQ(window.GetRowState(0), kWatchedState);
    EXPECT_EQ(engine.Slot(0), found);

    server.ServePage("/p", "<p>three</p>\n");
    RunPass();
    EXPECT_EQ(window.GetRowState(0), kChangedState);
    EXPECT_EQ(engine.Slot(0), ChecksumOf("/p"));
}

// Activated twice during a pass: nothing is fetched while the worker runs,
// then one fetch re-baselines the row once the worker has ended.
TEST_F(PageServerTest, RowActivatedDuringAPassIsFetchedOnceAfterTheWorkerEnds) {
    server.ServePage("/p", "<p>one</p>\n");
    engine.AddEntry(server.Url("/p").c_str(), "p");
    RunPass();
    server.ServePage("/p", "<p>one and more</p>\n");
    server.ClearRequests();

    engine.StartCheckPass();
    engine.MarkEntryChecked(0);
    engine.MarkEntryChecked(0);
    ASSERT_TRUE(RunUntilStatus("Status: URLs checking done. "));
    EXPECT_EQ(server.RequestCount("/p"), 0);
    EXPECT_EQ(window.GetRowState(0), kChangedState);
    ASSERT_TRUE(RunWorkerToEnd());

    EXPECT_EQ(server.RequestCount("/p"), 1);
    EXPECT_EQ(window.GetRowState(0), kWatchedState);
    EXPECT_EQ(engine.Slot(0), ChecksumOf("/p"));
}

TEST_F(PageServerTest, MarkAllRebaselinesAndWatchesEveryRowWithoutAnAlert) {
    server.ServePage("/a", "<p>a</p>\n");
    server.ServePage("/b", "<p>bb</p>\n");
    engine.AddEntry(server.Url("/a").c_str(), "a");
    engine.AddEntry(server.Url("/b").c_str(), "b");
    RunPass();  // both flagged
    server.ServePage("/a", "<p>a2</p>\n");
    server.Serve("/b", ScriptedReply().Reset());
    const WatchSlot foundB = engine.Slot(1);
    engine.SetSoundFlag(1);
    window.m_visible = false;
    const size_t wavesBefore = sound.Waves().size();
    window.m_statusHistory.clear();

    engine.StartMarkAll();
    ASSERT_TRUE(RunWorkerToEnd());

    EXPECT_EQ(window.m_statusHistory, (std::vector<std::string>{"Status: now marking/checking -> a",
                                                                "Status: now marking/checking -> b",
                                                                "marking all URLs done."}));
    EXPECT_EQ(window.GetRowState(0), kWatchedState);
    EXPECT_EQ(window.GetRowState(1), kWatchedState);
    EXPECT_EQ(engine.Slot(0), ChecksumOf("/a"));
    EXPECT_EQ(engine.Slot(1), foundB);  // its fetch failed
    EXPECT_EQ(sound.Waves().size(), wavesBefore);
    EXPECT_TRUE(window.m_trayChanges.empty());
}

// The window closes while a page stalls: the fetch is cut short, the worker
// ends and the close completes long before any fetch limit; a row activated
// during the pass is watched at the close without a fetch.
TEST_F(PageServerTest, CloseDuringAStalledFetchCompletesPromptlyWithoutAFetchForMarks) {
    FetchLimits slow;
    slow.connectTimeoutMs = 60000;
    slow.stallTimeoutMs = 60000;
    slow.totalTimeoutMs = 120000;
    engine.SetFetchLimits(slow, slow);
    server.Serve("/stall", ScriptedReply().Stall());
    server.ServePage("/seen", "<p>seen</p>\n");
    engine.AddEntry(server.Url("/seen").c_str(), "seen");
    engine.AddEntry(server.Url("/stall").c_str(), "stall");
    window.SetRowState(0, kChangedState);
    bool closed = false;
    unsigned seenStateAtClose = 0;

    engine.StartCheckPass();
    ASSERT_TRUE(RunUntilStatus("Status: now checking -> stall"));
    ASSERT_TRUE(server.WaitForRequests("/stall", 1));
    engine.MarkEntryChecked(0);
    engine.RequestShutdown([&] {
        closed = true;
        seenStateAtClose = window.GetRowState(0);
    });
    ASSERT_TRUE(window.RunUntil([&] { return closed; }, 10s));

    EXPECT_FALSE(engine.IsWorkerRunning());
    EXPECT_EQ(seenStateAtClose, kWatchedState);
    EXPECT_EQ(server.RequestCount("/seen"), 0);
    EXPECT_EQ(engine.Slot(1), kNewSlot);
}

// A mark's fetch can show the credentials prompt, whose event loop lets a
// tick and another double-click in. Neither may touch the page buffer before
// the mark's fetch has ended: the second mark follows it, then the pass that
// came due.
TEST_F(PageServerTest, TickAndMarkDuringACredentialsPromptWaitForTheMarkToEnd) {
    server.Serve("/auth",
                 std::vector<ScriptedReply>{
                     ScriptedReply::Page("no", 401, "WWW-Authenticate: Basic realm=\"r\"\r\n"),
                     ScriptedReply::Page("<p>private</p>\n")});
    server.ServePage("/other", "<p>other</p>\n");
    engine.AddEntry(server.Url("/auth").c_str(), "auth");
    engine.AddEntry(server.Url("/other").c_str(), "other");
    window.SetRowState(0, kChangedState);
    window.SetRowState(1, kChangedState);
    int otherFetchesDuringPrompt = -1;
    window.m_prompt = [&](const std::string&, const std::string&, std::string& user,
                          std::string& password) {
        engine.OnTimer(kPeriodTimerId);
        engine.MarkEntryChecked(1);
        otherFetchesDuringPrompt = server.RequestCount("/other");
        user = "user";
        password = "secret";
        return true;
    };

    engine.MarkEntryChecked(0);
    // The second mark's last step; the pass has not fetched yet.
    ASSERT_TRUE(window.RunUntil([&] { return window.GetRowState(1) == kWatchedState; }));
    EXPECT_EQ(otherFetchesDuringPrompt, 0);
    EXPECT_EQ(window.GetRowState(0), kWatchedState);
    EXPECT_EQ(server.RequestCount("/other"), 1);
    EXPECT_TRUE(engine.IsWorkerRunning());  // the tick's pass, started after the marks
    ASSERT_TRUE(RunWorkerToEnd());
    EXPECT_TRUE(StatusShown("Status: URLs checking done. "));
    EXPECT_TRUE(window.m_timerRunning);
}

// Logs, on the UI thread, what a pass reads and writes of the window, with a
// "call" line at the start of every call a worker makes, which carries what
// callNote says then.
class RecordingWindow : public CRecordingWindow {
public:
    unsigned GetRowState(int row) override {
        log.push_back("state " + std::to_string(row));
        return CRecordingWindow::GetRowState(row);
    }
    std::string GetRowText(int row, int column) override {
        log.push_back("text " + std::to_string(row) + " " + std::to_string(column));
        return CRecordingWindow::GetRowText(row, column);
    }
    void SetRowState(int row, unsigned state) override {
        log.push_back("set " + std::to_string(row) + " " + std::to_string(state));
        CRecordingWindow::SetRowState(row, state);
    }
    void SetStatusText(const char* text) override {
        log.push_back(std::string("status ") + text);
        CRecordingWindow::SetStatusText(text);
    }
    void EntryChecked(int row, CheckOutcome outcome) override {
        const char* names[] = {"changed", "unchanged", "failed"};
        log.push_back("checked " + std::to_string(row) + " " + names[static_cast<int>(outcome)]);
    }
    void RunHandedOverCall(const std::function<void()>& task) override {
        log.push_back("call" + (callNote ? " " + callNote() : std::string()));
        task();
    }

    std::vector<std::string> log;  // UI thread only
    std::function<std::string()> callNote;
};

class PassOrderTest : public ::testing::Test {
protected:
    void TearDown() override {
        EXPECT_TRUE(window.RunUntil([&] { return !engine.IsWorkerRunning(); }, 20s));
    }
    bool Logged(const std::string& line) const {
        return std::find(window.log.begin(), window.log.end(), line) != window.log.end();
    }

    LoopbackHttpServer server;
    RecordingWindow window;
    FakeSound sound;
    CWatchEngine engine{window, &sound};
};

// One call per fetched entry takes that entry's outcome and then reads the
// rows up to the next one to fetch, skipped rows included, each row in
// order and every fetch between the call that read its address and the one
// that takes its outcome.
TEST_F(PassOrderTest, EachCallTakesOneOutcomeThenReadsUpToTheNextFetch) {
    server.ServePage("/new", "<p>new text</p>\n");
    server.Serve("/down", ScriptedReply().Reset());
    server.ServePage("/empty", "");
    engine.AddEntry(server.Url("/new").c_str(), "new");
    engine.AddEntry(server.Url("/new").c_str(), "seen");
    engine.AddEntry(server.Url("/down").c_str(), "down");
    engine.AddEntry(server.Url("/empty").c_str(), "empty");
    window.InsertRow(4);  // a row without an entry
    window.SetRowState(4, kWatchedState);
    window.SetRowState(1, kChangedState);
    window.callNote = [&] {
        const int fetched = server.RequestCount("/new") + server.RequestCount("/down") +
                            server.RequestCount("/empty");
        return std::to_string(fetched) + " fetched";
    };
    window.log.clear();

    engine.StartCheckPass();
    ASSERT_TRUE(window.RunUntil([&] { return !engine.IsWorkerRunning(); }, 20s));

    const std::string changed = std::to_string(kChangedState);
    std::vector<std::string> expected = {"call 0 fetched",
                                         "status Status: Starting checking URLs ...",
                                         "state 0",
                                         "text 0 1",
                                         "status Status: now checking -> new",
                                         "text 0 2",
                                         "call 1 fetched",
                                         "set 0 " + changed,
                                         "checked 0 changed",
                                         "state 1",
                                         "state 2",
                                         "text 2 1",
                                         "status Status: now checking -> down",
                                         "text 2 2",
                                         "call 2 fetched",
                                         "checked 2 failed",
                                         "state 3",
                                         "text 3 1",
                                         "status Status: now checking -> empty",
                                         "text 3 2",
                                         "call 3 fetched",
                                         "checked 3 unchanged"};
    for (int row = 4; row < kWatchSlotCount; ++row) {
        expected.push_back("state " + std::to_string(row));
    }
    // The closing status, then, as the pass found a change, the alert's
    // settings and the notification icon, then the worker's last step.
    expected.insert(expected.end(),
                    {"call 3 fetched", "status Status: URLs checking done. 1 failed",
                     "call 3 fetched", "call 3 fetched", "call 3 fetched"});
    EXPECT_EQ(window.log, expected);
    EXPECT_EQ(engine.Slot(0), ChecksumOf(server, "/new"));
    EXPECT_EQ(engine.Slot(2), kNewSlot);
}

// The close comes while the worker waits to hand in a page it has fetched:
// nothing of it is stored or reported, and no further row is read.
TEST_F(PassOrderTest, PageFetchedBeforeACloseIsNotStored) {
    server.ServePage("/a", "<p>a</p>\n");
    server.ServePage("/b", "<p>b</p>\n");
    engine.AddEntry(server.Url("/a").c_str(), "a");
    engine.AddEntry(server.Url("/b").c_str(), "b");
    bool closed = false;

    engine.StartCheckPass();
    ASSERT_TRUE(window.RunUntil([&] { return Logged("text 0 2"); }, 10s));
    ASSERT_TRUE(window.WaitForCall());  // row 0's page is in
    engine.RequestShutdown([&] { closed = true; });
    ASSERT_TRUE(window.RunUntil([&] { return closed; }, 10s));

    EXPECT_EQ(engine.Slot(0), kNewSlot);
    EXPECT_EQ(window.GetRowState(0), kWatchedState);
    EXPECT_FALSE(Logged("checked 0 changed"));
    EXPECT_FALSE(Logged("state 1"));
    EXPECT_EQ(server.RequestCount("/a"), 1);
    EXPECT_EQ(server.RequestCount("/b"), 0);
    EXPECT_EQ(window.m_statusHistory,
              (std::vector<std::string>{"Status: Starting checking URLs ...",
                                        "Status: now checking -> a"}));
}

}  // namespace
