// SPDX-License-Identifier: MIT
#include "engine/memory_window.h"

#include <algorithm>
#include <cstring>

int CMemoryWindow::RowCount() {
    return static_cast<int>(m_rows.size());
}

void CMemoryWindow::InsertRow(int row) {
    // Any index outside 0 to RowCount() appends: with two rows, -1 and 5 both become 2, so begin()
    // + at never passes end().
    const int at = (row < 0 || row > RowCount()) ? RowCount() : row;
    m_rows.insert(m_rows.begin() + at, Row{});
}

void CMemoryWindow::DeleteRow(int row) {
    // Later rows move down one index, which RemoveEntry mirrors by shifting its slot arrays.
    if (ValidRow(row)) {
        m_rows.erase(m_rows.begin() + row);
    }
}

void CMemoryWindow::SetRowText(int row, int column, const char* text) {
    if (ValidRow(row) && column >= 0 && column < 3) {
        // Null becomes empty text, because a std::string must not be assigned a null pointer.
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
    // A missing row reads as 0, so CountChangedRows can go through all kWatchSlotCount indexes
    // without asking for RowCount().
    return ValidRow(row) ? m_rows[static_cast<size_t>(row)].state : 0;
}

void CMemoryWindow::SetRowState(int row, unsigned state) {
    if (ValidRow(row)) {
        // Only the low 16 bits are kept: 0x12345 is stored as 0x2345.
        m_rows[static_cast<size_t>(row)].state = state & 0xFFFFu;
    }
}

void CMemoryWindow::EntryFetched(int row, const FetchReport& report) {
    if (ValidRow(row)) {
        m_rows[static_cast<size_t>(row)].failure = report.failed ? report.reason : std::string();
    }
}

bool CMemoryWindow::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    // Passing a runner sends each queued call through the virtual RunHandedOverCall, so a derived
    // window can wrap it; with an empty runner the queue would run the task directly.
    return m_handOver.RunUntil(
        done, timeout, [this](const std::function<void()>& task) { RunHandedOverCall(task); });
}
