// SPDX-License-Identifier: MIT
// Starting workers: the thread itself, a start that fails, and the starts
// that come while a worker already runs.
#include <cerrno>

#include "tests/engine/cycle/cycle_fixture.h"

namespace {

int g_threadsCreated = 0;

int RefuseThread(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) {
    return EAGAIN;
}

// Creates the thread as usual and counts it.
int RecordThread(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                 void* argument) {
    ++g_threadsCreated;
    return pthread_create(thread, attributes, start, argument);
}

struct StartCase {
    const char* what;
    void (CWatchEngine::*start)();
    const char* failureMessage;
};

const StartCase kStarts[] = {
    {"check pass", &CWatchEngine::StartCheckPass, "URL checking thread could not be launched!"},
    {"mark-all", &CWatchEngine::StartMarkAll, "URL marking thread could not be launched!"},
};

class WorkerTest : public CycleTest {
protected:
    void SetUp() override {
        g_threadsCreated = 0;
        SetWorkerThreadCreate(RecordThread);
    }
};

TEST_F(WorkerTest, ThreadThatCannotBeCreatedIsReportedAndLeavesTimerStoppedAndCommandsGreyed) {
    for (const StartCase& c : kStarts) {
        SCOPED_TRACE(c.what);
        window.m_messages.clear();
        window.SetPeriodTimer(60000);
        window.EnableListCommands(true);
        SetWorkerThreadCreate(RefuseThread);

        (engine.*c.start)();

        ASSERT_EQ(window.m_messages.size(), 1u);
        EXPECT_EQ(window.m_messages[0].text, c.failureMessage);
        EXPECT_EQ(window.m_messages[0].caption, "tolvane");
        EXPECT_EQ(window.m_messages[0].icon, MessageIcon::None);
        EXPECT_FALSE(window.m_timerRunning);
        EXPECT_FALSE(window.m_commandsEnabled);
        EXPECT_FALSE(engine.IsWorkerRunning());

        // Nothing is left half-started: the next start gets its worker.
        SetWorkerThreadCreate(RecordThread);
        (engine.*c.start)();
        EXPECT_TRUE(engine.IsWorkerRunning());
        ASSERT_TRUE(RunWorkerToEnd());
        EXPECT_TRUE(window.m_commandsEnabled);
        EXPECT_TRUE(window.m_timerRunning);
    }
}

TEST_F(WorkerTest, OnlyTimerOneStartsAPass) {
    engine.OnTimer(2);
    EXPECT_FALSE(engine.IsWorkerRunning());
    engine.OnTimer(kPeriodTimerId);
    EXPECT_TRUE(engine.IsWorkerRunning());
    ASSERT_TRUE(RunWorkerToEnd());
    EXPECT_EQ(g_threadsCreated, 1);
}

// A tick, "Launch Watcher", "Mark All" and a period changed in the Settings
// dialog while a pass runs: no second worker, no timer until the pass ends,
// then one restart with the period chosen meanwhile.
TEST_F(WorkerTest, StartsDuringAPassStartNothingAndThePassRestartsTheTimer) {
    engine.SetPeriodIndex(0);
    engine.StartCheckPass();  // its worker waits for this thread to carry out its calls
    ASSERT_TRUE(engine.IsWorkerRunning());
    const int startsBefore = window.m_timerStarts;

    engine.OnTimer(kPeriodTimerId);
    engine.StartCheckPass();
    engine.StartMarkAll();
    engine.SetPeriodIndex(2);
    engine.RestartPeriodTimer();

    EXPECT_EQ(g_threadsCreated, 1);
    EXPECT_FALSE(window.m_timerRunning);
    EXPECT_EQ(window.m_timerStarts, startsBefore);
    ASSERT_TRUE(RunWorkerToEnd());
    EXPECT_EQ(g_threadsCreated, 1);
    EXPECT_TRUE(window.m_timerRunning);
    EXPECT_EQ(window.m_timerStarts, startsBefore + 1);
    EXPECT_EQ(window.m_timerPeriodMs, 1800000u);
    EXPECT_EQ(window.m_statusHistory,
              (std::vector<std::string>{"Status: Starting checking URLs ...",
                                        "Status: URLs checking done. "}));
}

}  // namespace
