// SPDX-License-Identifier: MIT
// Starting, ending and joining the engine's worker, and closing while one
// runs.
#include <memory>

#include "engine/watch_engine.h"
#include "engine/worker_thread.h"

namespace {

struct WorkerStart {
    int (*body)(CWatchEngine*);
    CWatchEngine* engine;
    std::atomic<bool>* returned;  // the thread's own flag, which the engine keeps
};

WorkerThreadCreate g_createThread = nullptr;  // null: pthread_create

}  // namespace

void SetWorkerThreadCreate(WorkerThreadCreate create) {
    g_createThread = create;
}

void* CWatchEngine::RunWorker(void* argument) {
    const std::unique_ptr<WorkerStart> start(static_cast<WorkerStart*>(argument));
    CWatchEngine* const engine = start->engine;
    s_onWorker = true;
    start->body(engine);
    // What the worker kept goes to disk in one sync, not one per text.
    engine->m_history.Flush();
    // The engine is still there: it joins this thread before it goes.
    const CHandOverQueue::Link handOver = engine->m_handOver;
    start->returned->store(true);
    handOver.Notify();  // an engine that is ending waits for this
    return nullptr;
}

bool CWatchEngine::CallOnUi(const std::function<void()>& task) {
    bool ran = false;
    const std::function<void()> guarded = [&] {
        // An engine that is ending lets its worker's calls go by unrun: the
        // window may be partly gone, and the worker only has to end.
        if (!m_ending) {
            task();
            ran = true;
        }
    };
    if (!m_handOver) {
        guarded();  // no worker has ever started, so this is the UI thread
    } else {
        m_handOver.Call(guarded);
    }
    return ran;
}

void CWatchEngine::TakeHandOver() {
    if (!m_handOver) {
        m_handOver = m_window.HandOverQueue().Share();
    }
}

bool CWatchEngine::StartWorker(int (*body)(CWatchEngine*), unsigned stackSize) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        return false;
    }
    if (stackSize != 0) {
        pthread_attr_setstacksize(&attributes, stackSize);
    }
    TakeHandOver();
    // The thread before the last one has long left its last call and needs
    // nothing of this thread to end. The last one may be in its last call
    // right now (this start can come from it): it is joined at the next
    // start or when the engine goes.
    if (m_leavingWorker != nullptr) {
        pthread_join(m_leavingWorker->id, nullptr);
        m_leavingWorker.reset();
    }
    m_leavingWorker = std::move(m_worker);
    PreparePageBuffer();
    auto worker = std::make_unique<WorkerThread>();
    auto start = std::make_unique<WorkerStart>(WorkerStart{body, this, &worker->returned});
    // Set before the thread exists: its calls to the UI thread, FinishWorker
    // among them, can only run after this function has returned.
    m_workerRunning = true;
    m_worker = std::move(worker);
    const WorkerThreadCreate create = g_createThread != nullptr ? g_createThread : pthread_create;
    const int result = create(&m_worker->id, &attributes, &CWatchEngine::RunWorker, start.get());
    pthread_attr_destroy(&attributes);
    if (result != 0) {
        m_workerRunning = false;
        m_worker.reset();
        return false;
    }
    start.release();  // the thread owns it now
    return true;
}

void CWatchEngine::EndWorker() {
    if (m_worker != nullptr && !m_worker->returned) {
        // Cut short: the fetch, the sound and every loop of the worker look
        // at the cancel flag, and its calls return at once unrun.
        m_cancel = true;
        m_ending = true;
        m_handOver.RunUntil([&] { return m_worker->returned.load(); }, std::chrono::hours(24));
    }
    for (std::unique_ptr<WorkerThread>* worker : {&m_leavingWorker, &m_worker}) {
        if (*worker != nullptr) {
            pthread_join((*worker)->id, nullptr);
            worker->reset();
        }
    }
    m_workerRunning = false;
    m_ending = false;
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
