// SPDX-License-Identifier: MIT
// The check pass and the mark-all without a page server: empty lists, pages
// that cannot be fetched, rows already changed, rows added or activated
// while a pass runs.
#include "tests/engine/cycle/cycle_fixture.h"

namespace {

using Statuses = std::vector<std::string>;

struct EmptyListCase {
    const char* what;
    void (CWatchEngine::*start)();
    Statuses statuses;
};

// Starting at once from idle, on an empty list: the timer stops and the
// commands grey while the worker runs; at its end the commands come back and
// the period starts again, and nothing alerts.
TEST_F(CycleTest, WorkerOnEmptyListWritesOnlyItsFrameAndRestartsThePeriod) {
    const EmptyListCase cases[] = {
        {"check pass",
         &CWatchEngine::StartCheckPass,
         {"Status: Starting checking URLs ...", "Status: URLs checking done. "}},
        {"mark-all", &CWatchEngine::StartMarkAll, {"marking all URLs done."}},
    };
    engine.SetSoundFlag(1);
    engine.SetPeriodIndex(1);
    window.m_visible = false;
    for (const EmptyListCase& c : cases) {
        SCOPED_TRACE(c.what);
        window.m_statusHistory.clear();
        window.m_commandStates.clear();
        window.SetPeriodTimer(60000);
        const int startsBefore = window.m_timerStarts;

        (engine.*c.start)();
        EXPECT_TRUE(engine.IsWorkerRunning());
        EXPECT_FALSE(window.m_timerRunning);
        ASSERT_TRUE(RunWorkerToEnd());

        EXPECT_EQ(window.m_statusHistory, c.statuses);
        EXPECT_EQ(window.m_commandStates, (std::vector<bool>{false, true}));
        EXPECT_TRUE(window.m_timerRunning);
        EXPECT_EQ(window.m_timerStarts, startsBefore + 1);
        EXPECT_EQ(window.m_timerPeriodMs, 300000u);
    }
    EXPECT_TRUE(sound.Waves().empty());
    EXPECT_TRUE(window.m_trayChanges.empty());
    EXPECT_TRUE(window.m_messages.empty());
}

TEST_F(CycleTest, PageThatCannotBeFetchedNeverAlertsAndKeepsItsBaselineAndState) {
    RefusingPort port;
    engine.AddEntry(port.Url().c_str(), "down");
    engine.SetSoundFlag(1);
    window.m_visible = false;
    for (int pass = 0; pass < 2; ++pass) {
        engine.StartCheckPass();
        ASSERT_TRUE(RunWorkerToEnd());
    }
    EXPECT_EQ(
        window.m_statusHistory,
        (Statuses{"Status: Starting checking URLs ...", "Status: now checking -> down",
                  "Status: URLs checking done. 1 failed", "Status: Starting checking URLs ...",
                  "Status: now checking -> down", "Status: URLs checking done. 1 failed"}));
    EXPECT_EQ(engine.Slot(0), kNewSlot);
    EXPECT_EQ(window.GetRowState(0), kWatchedState);
    EXPECT_TRUE(sound.Waves().empty());
    EXPECT_TRUE(window.m_trayChanges.empty());
}

// A name is shown as it is, never taken as a format.
TEST_F(CycleTest, NameWithPercentSignsIsShownVerbatim) {
    RefusingPort port;
    engine.AddEntry(port.Url().c_str(), "100%s %n %d");
    engine.StartCheckPass();
    ASSERT_TRUE(RunWorkerToEnd());
    EXPECT_TRUE(StatusShown("Status: now checking -> 100%s %n %d"));
}

TEST_F(CycleTest, ChangedRowIsNotFetchedAgainAndAlertsAtEveryPass) {
    RefusingPort port;
    engine.AddEntry(port.Url().c_str(), "seen");
    window.SetRowState(0, kChangedState);  // as a pass that found a change leaves it
    engine.SetSoundFlag(1);
    for (int pass = 0; pass < 3; ++pass) {
        engine.StartCheckPass();
        ASSERT_TRUE(RunWorkerToEnd());
    }
    EXPECT_FALSE(StatusShown("Status: now checking -> seen"));
    EXPECT_EQ(sound.Waves().size(), 3u);
    EXPECT_EQ(window.GetRowState(0), kChangedState);
}

// An entry added while a pass runs becomes part of the table at once, and
// the pass reaches it through the UI thread like every other row.
TEST_F(CycleTest, EntryAddedDuringAPassIsCheckedByThatPass) {
    RefusingPort port;
    engine.StartCheckPass();
    engine.AddEntry(port.Url().c_str(), "late");
    ASSERT_TRUE(RunWorkerToEnd());
    EXPECT_TRUE(StatusShown("Status: now checking -> late"));
    EXPECT_EQ(engine.Slot(0), kNewSlot);
}

TEST_F(CycleTest, MarkingWhenTheFetchFailsWatchesTheRowWithItsOldBaseline) {
    RefusingPort port;
    engine.AddEntry(port.Url().c_str(), "gone");
    window.SetRowState(0, kChangedState);
    engine.MarkEntryChecked(0);
    ASSERT_TRUE(RunWorkerToEnd());  // the mark runs on a worker
    EXPECT_EQ(window.GetRowState(0), kWatchedState);
    EXPECT_EQ(engine.Slot(0), kNewSlot);
}

// A double-click during a pass opens the browser at once, but the row is
// marked only after the worker has ended, when the page buffer is free.
TEST_F(CycleTest, RowActivatedDuringAPassIsMarkedWhenThePassEnds) {
    RefusingPort port;
    engine.AddEntry(port.Url().c_str(), "seen");
    window.SetRowState(0, kChangedState);
    engine.StartCheckPass();
    engine.MarkEntryChecked(0);
    EXPECT_EQ(window.GetRowState(0), kChangedState);
    ASSERT_TRUE(RunWorkerToEnd());
    EXPECT_EQ(window.GetRowState(0), kWatchedState);
}

}  // namespace
