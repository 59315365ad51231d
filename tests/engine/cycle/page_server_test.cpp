// The check pass and marking against pages served on 127.0.0.1: what is
// flagged, what is fetched again, what marking stores, and closing while a
// page stalls.
#include <string>

#include "fetch/checksum.h"
#include "fetch/fetch_page.h"
#include "tests/engine/cycle/cycle_fixture.h"
#include "tests/support/http_server.h"

namespace {

class PageServerTest : public CycleTest {
protected:
    // The baseline a fetch of path gives now, fetched apart from the engine.
    WatchSlot ChecksumOf(const std::string& path) {
        std::vector<char> buffer(kPageBufferSize);
        int length = 0;
        EXPECT_EQ(FetchPage(server.Url(path).c_str(), buffer.data(), kPageBufferSize, &length),
                  kFetchOk);
        return PageChecksum(buffer.data(), length);
    }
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

// A mark's fetch on the UI thread can show the credentials prompt, whose
// event loop lets a tick and another double-click in. Neither may touch the
// page buffer before the mark's fetch has ended: the second mark follows
// it, then the pass that came due.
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
    bool workerDuringPrompt = true;
    int otherFetchesDuringPrompt = -1;
    window.m_prompt = [&](const std::string&, const std::string&, std::string& user,
                          std::string& password) {
        engine.OnTimer(kPeriodTimerId);
        engine.MarkEntryChecked(1);
        workerDuringPrompt = engine.IsWorkerRunning();
        otherFetchesDuringPrompt = server.RequestCount("/other");
        user = "user";
        password = "secret";
        return true;
    };

    engine.MarkEntryChecked(0);

    EXPECT_FALSE(workerDuringPrompt);
    EXPECT_EQ(otherFetchesDuringPrompt, 0);
    EXPECT_EQ(window.GetRowState(0), kWatchedState);
    EXPECT_EQ(window.GetRowState(1), kWatchedState);
    EXPECT_EQ(server.RequestCount("/other"), 1);
    EXPECT_TRUE(engine.IsWorkerRunning());  // the tick's pass, started after the marks
    ASSERT_TRUE(RunWorkerToEnd());
    EXPECT_TRUE(window.m_timerRunning);
}

}  // namespace
