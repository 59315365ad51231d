// SPDX-License-Identifier: MIT
// The hand-over of a worker's calls to the UI thread, which every window of
// the engine uses. A worker queues a call and waits; the UI thread runs the
// queued calls, either when woken (the Qt window posts itself an event) or
// while it waits in RunUntil (the in-memory window).
//
// Lifetime. The queue's state is shared between the window that owns the
// queue and every Link taken from it, so a worker holding a Link never uses
// freed memory, whatever is destroyed first. When the owning window goes,
// the queue closes: no call runs any more, and a worker that waits or calls
// later is told so (Call returns false) instead of waiting for ever.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "platform/core_api.h"

class TOLVANE_CORE_API CHandOverQueue {
    struct State;

public:
    // A worker's hold on the queue; it stays usable after the queue's owner
    // has gone (every call then returns false at once).
    class TOLVANE_CORE_API Link {
    public:
        Link() = default;
        explicit operator bool() const { return m_state != nullptr; }
        // Runs task on the UI thread and returns once it has run: true. On
        // the UI thread itself it runs at once. False, with task not run,
        // when the queue is (or gets) closed or the link is empty.
        bool Call(const std::function<void()>& task) const;
        // Wakes a RunUntil on the UI thread so that it looks at its
        // condition again. Any thread.
        void Notify() const;
        // UI thread: runs the queued calls until done() holds or timeout
        // passes; returns done(). Waits for calls and Notify in between.
        bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) const;

    private:
        friend class CHandOverQueue;
        explicit Link(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        std::shared_ptr<State> m_state;
    };

    // The thread that makes the queue is its UI thread. wake, when given, is
    // called on the worker's thread right after it has queued a call (never
    // once the queue is closed), and must make the UI thread call
    // RunPending soon; it must not wait for the UI thread.
    explicit CHandOverQueue(std::function<void()> wake = {});
    // Closes the queue.
    ~CHandOverQueue();
    CHandOverQueue(const CHandOverQueue&) = delete;
    CHandOverQueue& operator=(const CHandOverQueue&) = delete;

    Link Share() const { return Link(m_state); }
    bool Call(const std::function<void()>& task) const { return Share().Call(task); }

    // UI thread: runs the calls queued now. run, when given, carries out each
    // one (a test logs them through it); by default the task just runs.
    using Runner = std::function<void(const std::function<void()>& task)>;
    void RunPending(const Runner& run = {}) const;
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                  const Runner& run = {}) const;
    // UI thread: waits, running nothing, until a call is queued or timeout
    // passes; true when one is.
    bool WaitForCall(std::chrono::milliseconds timeout) const;

private:
    std::shared_ptr<State> m_state;
};
