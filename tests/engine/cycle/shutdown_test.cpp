// SPDX-License-Identifier: MIT
// Closing the window: at once when idle, after the worker's last step when a
// worker runs, and with nothing started afterwards.
#include "tests/engine/cycle/cycle_fixture.h"
#include "tests/support/engine_inspector.h"
#include "tests/support/http_server.h"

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

// EndWorker cuts the pass short: a fetch that would otherwise wait an hour
// for a silent server ends at once, its outcome is dropped, and afterwards
// the engine runs its UI thread's calls again (the save that follows, a
// prompt) while staying closed to new work.
TEST_F(CycleTest, EndWorkerCutsAFetchShortAndLeavesTheCallsOfTheUiThreadRunning) {
    LoopbackHttpServer server;
    server.Serve("/silent", ScriptedReply().Stall());
    FetchLimits patient;
    patient.stallTimeoutMs = 3600000;
    patient.totalTimeoutMs = 3600000;
    engine.SetFetchLimits(patient, patient);
    engine.AddEntry(server.Url("/silent").c_str(), "silent");
    engine.StartCheckPass();
    ASSERT_TRUE(RunUntilStatus("Status: now checking -> silent"));
    ASSERT_TRUE(server.WaitForRequests("/silent", 1));
    engine.EndWorker();
    EXPECT_FALSE(engine.IsWorkerRunning());
    EXPECT_TRUE(window.m_rows[0].failure.empty()) << "a cut fetch says nothing of the page";
    EXPECT_EQ(engine.Slot(0), kNewSlot);
    EXPECT_FALSE(CWatchEngineInspector::LetsCallsGoByUnrun(engine));
    engine.StartCheckPass();
    EXPECT_FALSE(engine.IsWorkerRunning()) << "nothing new starts";
}

}  // namespace
