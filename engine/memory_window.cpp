// SPDX-License-Identifier: MIT
#include "engine/memory_window.h"

#include <algorithm>
#include <cstring>

// Keeps the rows in memory and lets other threads run tasks on the thread that constructed the
// object. A worker in CallOnUiThread queues a pointer to its own Call and sleeps until RunUntil,
// which belongs on the constructing thread, has run it. One mutex and one condition variable cover
// the queue, the done flags and the count of leaving callers. The row methods take no lock, so
// workers must reach them through CallOnUiThread.
CMemoryWindow::CMemoryWindow() : m_uiThread(std::this_thread::get_id()) {}

CMemoryWindow::~CMemoryWindow() {
    // A worker whose call has run may not yet have left CallOnUiThread's
    // wait; it needs only the mutex for that, so this waits until it is out.
    // (A call that has not run would need this thread: not waited for.)
    std::unique_lock lock(m_mutex);
    m_wake.wait(lock, [&] { return m_callersLeaving == 0; });
}

int CMemoryWindow::RowCount() {
    return static_cast<int>(m_rows.size());
}

void CMemoryWindow::InsertRow(int row) {
    // A row out of range appends instead of failing.
    const int at = (row < 0 || row > RowCount()) ? RowCount() : row;
    m_rows.insert(m_rows.begin() + at, Row{});
}

void CMemoryWindow::DeleteRow(int row) {
    if (ValidRow(row)) {
        m_rows.erase(m_rows.begin() + row);
    }
}

void CMemoryWindow::SetRowText(int row, int column, const char* text) {
    if (ValidRow(row) && column >= 0 && column < 3) {
        m_rows[static_cast<size_t>(row)].texts[column] = text != nullptr ? text : "";
    }
}

std::string CMemoryWindow::GetRowText(int row, int column) {
    if (!ValidRow(row) || column < 0 || column >= 3) {
        return {};
    }
    return m_rows[static_cast<size_t>(row)].texts[column];
}

unsigned CMemoryWindow::GetRowState(int row) {
    // A missing row reads as 0, with no state bit set.
    return ValidRow(row) ? m_rows[static_cast<size_t>(row)].state : 0;
}

void CMemoryWindow::SetRowState(int row, unsigned state) {
    if (ValidRow(row)) {
        m_rows[static_cast<size_t>(row)].state = state & 0xFFFFu;
    }
}

void CMemoryWindow::EntryFetched(int row, const FetchReport& report) {
    if (ValidRow(row)) {
        // A successful fetch clears the reason left by an earlier failure.
        m_rows[static_cast<size_t>(row)].failure = report.failed ? report.reason : std::string();
    }
}

void CMemoryWindow::CallOnUiThread(const std::function<void()>& task) {
    if (std::this_thread::get_id() == m_uiThread) {
        task();
        return;
    }
    // Lives on this stack frame, which stays until done is set, so the queued pointer remains
    // valid.
    Call call{&task};
    std::unique_lock lock(m_mutex);
    m_calls.push_back(&call);
    m_wake.notify_all();
    m_wake.wait(lock, [&] { return call.done; });
    --m_callersLeaving;
    m_wake.notify_all();  // the destructor may be waiting for this
}

bool CMemoryWindow::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(m_mutex);
    for (;;) {
        while (!m_calls.empty()) {
            Call* call = m_calls.front();
            m_calls.pop_front();
            // Unlocked so other workers can queue calls while the task runs.
            lock.unlock();
            (*call->task)();
            lock.lock();
            call->done = true;
            // Counted under the same lock as done, so the destructor cannot miss a caller still
            // waking up.
            ++m_callersLeaving;
            m_wake.notify_all();
        }
        lock.unlock();
        const bool finished = done();
        lock.lock();
        if (finished) {
            return true;
        }
        // Only a queued call or the deadline ends this wait; a condition that becomes true
        // otherwise is noticed at the deadline.
        if (m_wake.wait_until(lock, deadline, [&] { return !m_calls.empty(); }) == false) {
            lock.unlock();
            const bool finishedLate = done();
            return finishedLate;
        }
    }
}
