// SPDX-License-Identifier: MIT
// Starting workers: the thread itself, a start that fails, the starts that
// come while a worker already runs, and the end of a worker's thread.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <stdexcept>
#include <thread>

#include "engine/hand_over_queue.h"
#include "tests/engine/cycle/cycle_fixture.h"
#include "tests/support/http_server.h"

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

// Creates the thread with a slow tail after the worker's own start routine,
// where a thread that is not waited for would still be running.
struct TailStart {
    void* (*start)(void*);
    void* argument;
};
std::atomic<bool> g_tailEnded{false};

void* RunWithSlowTail(void* argument) {
    std::unique_ptr<TailStart> tail(static_cast<TailStart*>(argument));
    void* result = tail->start(tail->argument);
    usleep(20000);
    g_tailEnded = true;
    return result;
}

int SlowTailThread(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                   void* argument) {
    auto* tail = new TailStart{start, argument};
    const int result = pthread_create(thread, attributes, RunWithSlowTail, tail);
    if (result != 0) {
        delete tail;
    }
    return result;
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

// A task that throws on the UI thread still finishes its call: the worker
// is told it did not run (and ends its work) instead of waiting for ever,
// and the exception reaches the UI thread's caller.
TEST(HandOverQueueTest, ATaskThatThrowsStillFinishesItsCall) {
    CHandOverQueue queue;
    std::atomic<int> result{-1};
    std::thread worker(
        [&] { result = queue.Call([] { throw std::runtime_error("the task failed"); }) ? 1 : 0; });
    ASSERT_TRUE(queue.WaitForCall(std::chrono::seconds(10)));
    EXPECT_THROW(queue.RunPending(), std::runtime_error);
    worker.join();
    EXPECT_EQ(result, 0);
}

// Once the queue has closed, a call made on the UI thread itself does not
// run its task either.
TEST(HandOverQueueTest, AfterTheQueueClosesACallOnTheUiThreadRunsNothing) {
    auto queue = std::make_unique<CHandOverQueue>();
    const CHandOverQueue::Link link = queue->Share();
    bool ran = false;
    EXPECT_TRUE(link.Call([&] { ran = true; }));
    EXPECT_TRUE(ran);
    queue.reset();
    ran = false;
    EXPECT_FALSE(link.Call([&] { ran = true; }));
    EXPECT_FALSE(ran);
}

}  // namespace

// The window and the engine go away only once the worker's thread has really
// ended, not merely once its last call on the UI thread has run.
TEST_F(WorkerTest, DestroyingTheEngineWaitsForItsWorkerThreadToEnd) {
    for (const StartCase& c : kStarts) {
        SCOPED_TRACE(c.what);
        g_tailEnded = false;
        SetWorkerThreadCreate(SlowTailThread);
        {
            CMemoryWindow ownWindow;
            CWatchEngine ownEngine(ownWindow, &sound);
            (ownEngine.*c.start)();
            ASSERT_TRUE(ownWindow.RunUntil([&] { return !ownEngine.IsWorkerRunning(); }));
        }
        EXPECT_TRUE(g_tailEnded);
    }
}

// The engine destroyed while its worker runs, with no shutdown asked for
// first, in each place the worker can be: inside a fetch that never ends by
// itself, waiting for a call the UI thread has not run, and with the window
// (and its hand-over queue) gone before the engine. The engine cuts the
// worker short and joins it; none of the worker's later calls runs.
TEST(WorkerLifetimeTest, EngineDestroyedDuringAPassEndsItsWorkerItself) {
    enum class Where { InFetch, WaitingForCall, WindowGoneFirst };
    for (const Where where : {Where::InFetch, Where::WaitingForCall, Where::WindowGoneFirst}) {
        SCOPED_TRACE(static_cast<int>(where));
        LoopbackHttpServer server;
        server.Serve("/stalled", ScriptedReply().Stall());
        server.ServePage("/page", "<p>page</p>\n");
        // Waiting for a call: the page comes at once and the worker queues
        // its next call, which nobody runs before the engine goes.
        const std::string path = where == Where::WaitingForCall ? "/page" : "/stalled";
        FakeSound sound;
        auto window = std::make_unique<CRecordingWindow>();
        auto engine = std::make_unique<CWatchEngine>(*window, &sound);
        engine->AddEntry(server.Url(path).c_str(), "first");
        engine->AddEntry(server.Url(path).c_str(), "second");
        engine->StartCheckPass();
        // The pass's first call has run: the worker fetches the first page.
        ASSERT_TRUE(window->RunUntil([&] { return window->m_statusHistory.size() == 2; }));
        ASSERT_TRUE(server.WaitForRequests(path, 1));
        if (where == Where::WaitingForCall) {
            ASSERT_TRUE(window->WaitForCall());
        }
        const size_t statusesBefore = window->m_statusHistory.size();
        if (where == Where::WindowGoneFirst) {
            window.reset();
            engine.reset();
            continue;
        }
        engine.reset();
        EXPECT_EQ(window->m_statusHistory.size(), statusesBefore) << "no call ran";
        EXPECT_EQ(window->m_commandsEnabled, false) << "the worker's last step did not run";
    }
}

// A caller whose call has run may still be waking up inside CallOnUiThread
// when the window is destroyed; the destructor waits for it to leave.
TEST(MemoryWindowTest, DestroyedRightAfterACallHasRunWaitsForTheCallerToLeave) {
    for (int round = 0; round < 20; ++round) {
        auto window = std::make_unique<CMemoryWindow>();
        CMemoryWindow* const target = window.get();
        std::atomic<bool> ran{false};
        std::thread caller([&] { target->CallOnUiThread([&] { ran = true; }); });
        ASSERT_TRUE(window->RunUntil([&] { return ran.load(); }));
        window.reset();
        caller.join();
    }
}

// A caller waiting for a call that never ran when the window goes is told
// so at once, and the task is never run afterwards.
TEST(MemoryWindowTest, ACallWaitingWhenTheWindowGoesReturnsUnrun) {
    auto window = std::make_unique<CMemoryWindow>();
    CMemoryWindow* const target = window.get();
    std::atomic<bool> ran{false};
    std::atomic<int> result{-1};
    std::thread caller([&] { result = target->CallOnUiThread([&] { ran = true; }) ? 1 : 0; });
    ASSERT_TRUE(window->WaitForCall());
    window.reset();
    caller.join();
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(ran);
}
