// SPDX-License-Identifier: MIT
// Starting and ending a worker, and closing while one runs.
#include <condition_variable>
#include <memory>
#include <mutex>

#include "engine/watch_engine.h"
#include "engine/worker_thread.h"

namespace {

struct WorkerStart {
    int (*body)(CWatchEngine*);
    CWatchEngine* engine;
};

WorkerThreadCreate g_createThread = nullptr;  // null: pthread_create

std::mutex g_liveMutex;
std::condition_variable g_liveChanged;
int g_liveWorkers = 0;

void* RunWorker(void* argument) {
    std::unique_ptr<WorkerStart> start(static_cast<WorkerStart*>(argument));
    start->body(start->engine);
    start.reset();
    // The body's last step has run on the UI thread; from here on this
    // thread touches only what lives as long as the process.
    std::lock_guard lock(g_liveMutex);
    --g_liveWorkers;
    g_liveChanged.notify_all();
    return nullptr;
}

}  // namespace

void SetWorkerThreadCreate(WorkerThreadCreate create) {
    g_createThread = create;
}

bool WaitForWorkerThreadsToEnd(std::chrono::milliseconds timeout) {
    std::unique_lock lock(g_liveMutex);
    return g_liveChanged.wait_for(lock, timeout, [] { return g_liveWorkers == 0; });
}

bool CWatchEngine::StartWorker(int (*body)(CWatchEngine*), unsigned stackSize) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        return false;
    }
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    if (stackSize != 0) {
        pthread_attr_setstacksize(&attributes, stackSize);
    }
    PreparePageBuffer();
    auto start = std::make_unique<WorkerStart>(WorkerStart{body, this});
    {
        std::lock_guard lock(g_liveMutex);
        ++g_liveWorkers;
    }
    // Set before the thread exists: its calls to the UI thread, FinishWorker
    // among them, can only run after this function has returned.
    m_workerRunning = true;
    pthread_t thread;
    const WorkerThreadCreate create = g_createThread != nullptr ? g_createThread : pthread_create;
    const int result = create(&thread, &attributes, RunWorker, start.get());
    pthread_attr_destroy(&attributes);
    if (result != 0) {
        m_workerRunning = false;
        std::lock_guard lock(g_liveMutex);
        --g_liveWorkers;
        g_liveChanged.notify_all();
        return false;
    }
    start.release();  // the thread owns it now
    return true;
}

void CWatchEngine::FinishWorker() {
    m_window.EnableListCommands(true);
    m_workerRunning = false;
    // Closing: the window goes away, so no period starts again.
    if (!m_cancel) {
        RestartPeriodTimer();
    }
    RunDeferredWork();
}

void CWatchEngine::RequestShutdown(std::function<void()> whenIdle) {
    m_cancel = true;
    if (m_whenIdle) {
        // A second close while the first still waits: run both, in order.
        m_whenIdle = [first = std::move(m_whenIdle), second = std::move(whenIdle)] {
            first();
            if (second) {
                second();
            }
        };
    } else {
        m_whenIdle = std::move(whenIdle);
    }
    RunDeferredWork();
}
