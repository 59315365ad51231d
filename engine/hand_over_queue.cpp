// SPDX-License-Identifier: MIT
#include "engine/hand_over_queue.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace {

constexpr auto kAwakeWait = std::chrono::microseconds(50);

}  // namespace

struct CHandOverQueue::State {
    explicit State(std::function<void()> wakeUiThread)
        : uiThread(std::this_thread::get_id()), wake(std::move(wakeUiThread)) {}

    struct PendingCall {
        const std::function<void()>* task;
        bool finished = false;  // run, or given up because the queue closed
        bool ran = false;
        std::atomic<bool> done{false};  // finished, for a caller that has not yet slept
    };

    // Runs the calls queued now, each outside the lock. UI thread. A task
    // that throws still finishes its call (as not run, so the worker ends
    // its work), and the exception goes on to the UI thread's caller.
    void RunQueued(std::unique_lock<std::mutex>& lock, const Runner& run) {
        while (!calls.empty() && !closed) {
            PendingCall* call = calls.front();
            calls.pop_front();
            lock.unlock();
            bool ran = false;
            try {
                if (run) {
                    run(*call->task);
                } else {
                    (*call->task)();
                }
                ran = true;
            } catch (...) {
                lock.lock();
                Finish(*call, false);
                throw;
            }
            lock.lock();
            Finish(*call, ran);
        }
    }

    void Finish(PendingCall& call, bool ran) {
        call.finished = true;
        call.ran = ran;
        call.done.store(true, std::memory_order_release);
        changed.notify_all();
    }

    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                  const Runner& run) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::unique_lock lock(mutex);
        for (;;) {
            RunQueued(lock, run);
            const std::uint64_t seen = notices;
            lock.unlock();
            const bool finished = done();
            lock.lock();
            if (finished) {
                return true;
            }
            const bool woken = changed.wait_until(
                lock, deadline, [&] { return (!calls.empty() && !closed) || notices != seen; });
            if (!woken) {
                lock.unlock();
                return done();
            }
        }
    }

    const std::thread::id uiThread;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<PendingCall*> calls;  // queued, not yet run (mutex)
    std::function<void()> wake;      // cleared when closed (mutex)
    bool closed = false;             // (mutex)
    std::uint64_t notices = 0;       // Notify calls so far (mutex)
};

bool CHandOverQueue::Link::Call(const std::function<void()>& task) const {
    if (m_state == nullptr) {
        return false;
    }
    State& state = *m_state;
    if (std::this_thread::get_id() == state.uiThread) {
        {
            std::lock_guard lock(state.mutex);
            if (state.closed) {
                return false;
            }
        }
        task();
        return true;
    }
    State::PendingCall call{&task};
    std::unique_lock lock(state.mutex);
    if (state.closed) {
        return false;
    }
    state.calls.push_back(&call);
    state.changed.notify_all();
    if (state.wake) {
        // Under the lock: the queue cannot close meanwhile, so whatever the
        // wake reaches is still there.
        state.wake();
    }
    // Most calls are short: wait for them a few microseconds awake before
    // sleeping, which spares the wake-up of a sleeping caller.
    lock.unlock();
    const auto until = std::chrono::steady_clock::now() + kAwakeWait;
    while (!call.done.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
    }
    lock.lock();
    state.changed.wait(lock, [&] { return call.finished; });
    return call.ran;
}

void CHandOverQueue::Link::Notify() const {
    if (m_state != nullptr) {
        std::lock_guard lock(m_state->mutex);
        ++m_state->notices;
        m_state->changed.notify_all();
    }
}

bool CHandOverQueue::Link::RunUntil(const std::function<bool()>& done,
                                    std::chrono::milliseconds timeout) const {
    if (m_state == nullptr) {
        return done();
    }
    return m_state->RunUntil(done, timeout, {});
}

CHandOverQueue::CHandOverQueue(std::function<void()> wake)
    : m_state(std::make_shared<State>(std::move(wake))) {}

CHandOverQueue::~CHandOverQueue() {
    std::lock_guard lock(m_state->mutex);
    m_state->closed = true;
    m_state->wake = nullptr;
    // The workers waiting now learn that their calls will never run.
    for (State::PendingCall* call : m_state->calls) {
        call->finished = true;
    }
    m_state->calls.clear();
    m_state->changed.notify_all();
}

void CHandOverQueue::RunPending(const Runner& run) const {
    std::unique_lock lock(m_state->mutex);
    m_state->RunQueued(lock, run);
}

bool CHandOverQueue::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                              const Runner& run) const {
    return m_state->RunUntil(done, timeout, run);
}

bool CHandOverQueue::WaitForCall(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_state->mutex);
    return m_state->changed.wait_for(lock, timeout, [&] { return !m_state->calls.empty(); });
}
