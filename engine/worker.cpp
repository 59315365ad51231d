// SPDX-License-Identifier: MIT
// Starting, ending and joining a worker, and closing while one runs.
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/watch_engine.h"
#include "engine/worker_thread.h"

namespace {

// One worker thread from its start until it has been joined. The thread
// sets returned as its very last use of anything but its own stack; from
// then on joining it waits for nothing but its exit.
struct WorkerRecord {
    pthread_t thread{};
    const CWatchEngine* engine = nullptr;
    bool returned = false;
};

struct WorkerRegistry {
    std::mutex mutex;
    std::condition_variable changed;
    std::list<WorkerRecord> threads;  // not yet joined
};

// Never destroyed: a worker's last notify can then never meet the
// registry's destruction at process exit.
WorkerRegistry& Registry() {
    static WorkerRegistry* const registry = new WorkerRegistry;
    return *registry;
}

struct WorkerStart {
    int (*body)(CWatchEngine*);
    CWatchEngine* engine;
    WorkerRecord* record;
};

WorkerThreadCreate g_createThread = nullptr;  // null: pthread_create

void* RunWorker(void* argument) {
    std::unique_ptr<WorkerStart> start(static_cast<WorkerStart*>(argument));
    start->body(start->engine);
    WorkerRecord* const record = start->record;
    start.reset();
    // The body's last step has run on the UI thread; from here on this
    // thread touches only the registry, which lives as long as the process.
    WorkerRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    record->returned = true;
    registry.changed.notify_all();
    return nullptr;
}

bool Matches(const WorkerRecord& record, const CWatchEngine* engine) {
    return engine == nullptr || record.engine == engine;
}

// Joins the threads (of engine, or of every engine when null) whose body has
// returned. With a timeout it first waits, up to then, until all of them
// have; false when some had not.
bool JoinWorkers(const CWatchEngine* engine, std::optional<std::chrono::milliseconds> timeout) {
    WorkerRegistry& registry = Registry();
    std::vector<pthread_t> ended;
    bool allReturned = true;
    {
        std::unique_lock lock(registry.mutex);
        if (timeout) {
            allReturned = registry.changed.wait_for(lock, *timeout, [&] {
                for (const WorkerRecord& record : registry.threads) {
                    if (Matches(record, engine) && !record.returned) {
                        return false;
                    }
                }
                return true;
            });
        }
        for (auto it = registry.threads.begin(); it != registry.threads.end();) {
            if (Matches(*it, engine) && it->returned) {
                ended.push_back(it->thread);
                it = registry.threads.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Outside the lock: each of these only has its unlock and return left.
    for (const pthread_t thread : ended) {
        pthread_join(thread, nullptr);
    }
    return allReturned;
}

}  // namespace

void SetWorkerThreadCreate(WorkerThreadCreate create) {
    g_createThread = create;
}

bool WaitForWorkerThreadsToEnd(std::chrono::milliseconds timeout) {
    return JoinWorkers(nullptr, timeout);
}

void CWatchEngine::JoinEndedWorkers(bool wait) {
    // Long enough for any worker past its last call on the UI thread.
    constexpr std::chrono::milliseconds kTailBound = std::chrono::minutes(1);
    JoinWorkers(this, wait ? std::optional(kTailBound) : std::nullopt);
}

bool CWatchEngine::StartWorker(int (*body)(CWatchEngine*), unsigned stackSize) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        return false;
    }
    if (stackSize != 0) {
        pthread_attr_setstacksize(&attributes, stackSize);
    }
    // Threads of earlier workers that have returned are joined now, so that
    // a long run does not pile them up; none of them is waited for.
    JoinEndedWorkers(false);
    PreparePageBuffer();
    WorkerRegistry& registry = Registry();
    WorkerRecord* record = nullptr;
    {
        std::lock_guard lock(registry.mutex);
        record = &registry.threads.emplace_back();
        record->engine = this;
    }
    auto start = std::make_unique<WorkerStart>(WorkerStart{body, this, record});
    // Set before the thread exists: its calls to the UI thread, FinishWorker
    // among them, can only run after this function has returned.
    m_workerRunning = true;
    pthread_t thread;
    const WorkerThreadCreate create = g_createThread != nullptr ? g_createThread : pthread_create;
    const int result = create(&thread, &attributes, RunWorker, start.get());
    pthread_attr_destroy(&attributes);
    std::lock_guard lock(registry.mutex);
    if (result != 0) {
        m_workerRunning = false;
        registry.threads.remove_if([&](const WorkerRecord& r) { return &r == record; });
        return false;
    }
    record->thread = thread;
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
