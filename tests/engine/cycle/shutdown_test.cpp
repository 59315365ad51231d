// SPDX-License-Identifier: MIT
// Closing the window: at once when idle, after the worker's last step when a
// worker runs, and with nothing started afterwards.
#include "tests/engine/cycle/cycle_fixture.h"

namespace {

TEST_F(CycleTest, CloseWhileIdleCompletesAtOnceAndNoWorkerStartsAfterIt) {
    bool closed = false;
    engine.RequestShutdown([&] { closed = true; });
    EXPECT_TRUE(closed);

    engine.OnTimer(kPeriodTimerId);
    engine.StartCheckPass();
    engine.StartMarkAll();
    EXPECT_FALSE(engine.IsWorkerRunning());
    EXPECT_TRUE(window.m_statusHistory.empty());
}

// The worker stops its loop at once and ends without its closing status or
// an alert; the close completes on the UI thread after the worker's last
// step, with the period timer left stopped.
TEST_F(CycleTest, CloseDuringAPassCompletesAfterTheWorkerHasEnded) {
    RefusingPort port;
    engine.AddEntry(port.Url().c_str(), "a");
    engine.AddEntry(port.Url().c_str(), "b");
    window.InsertRow(2);
    window.SetRowState(2, kChangedState);
    engine.SetSoundFlag(1);
    bool closed = false;
    bool workerEndedFirst = false;

    engine.StartCheckPass();
    engine.RequestShutdown([&] {
        closed = true;
        workerEndedFirst = !engine.IsWorkerRunning() && window.m_commandsEnabled;
    });
    EXPECT_FALSE(closed);
    ASSERT_TRUE(window.RunUntil([&] { return closed; }, 10s));

    EXPECT_TRUE(workerEndedFirst);
    EXPECT_EQ(window.m_statusHistory,
              (std::vector<std::string>{"Status: Starting checking URLs ..."}));
    EXPECT_TRUE(sound.Waves().empty());
    EXPECT_FALSE(window.m_timerRunning);
}

}  // namespace
