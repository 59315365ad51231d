// SPDX-License-Identifier: MIT
// Adding, removing and counting entries, and the period timer. Slot i and
// row i always describe the same entry, rows numbered without gaps.
#include "engine/watch_engine.h"
#include "fetch/address_scheme.h"

void CWatchEngine::AddEntry(const char* address, const char* name) {
    // A rejected address and a full table are passed over in silence.
    if (!IsWatchableAddress(address, m_modernWeb != 0)) {
        return;
    }
    int slot = 0;
    while (slot < kWatchSlotCount && m_watchTable[static_cast<size_t>(slot)] != kFreeSlot) {
        ++slot;
    }
    if (slot == kWatchSlotCount) {
        return;
    }
    // By the pairing, the lowest free slot is the end of the list.
    m_window.InsertRow(slot);
    m_window.SetRowText(slot, kAddressColumn, address);
    m_window.SetRowText(slot, kNameColumn, name != nullptr ? name : "");
    m_window.SetRowState(slot, kWatchedState);
    m_watchTable[static_cast<size_t>(slot)] = kNewSlot;
    m_textHashes[static_cast<size_t>(slot)] = kNoTextHash;
    m_rules[static_cast<size_t>(slot)] = PageRules{};
    m_window.SettingsChanged();
}

void CWatchEngine::RemoveEntry(int row) {
    // A worker, or a mark fetching on this thread (whose credentials prompt
    // lets commands in), holds a row number; removing a row under it would
    // give its result to the wrong entry.
    if (PageBufferBusy()) {
        return;
    }
    if (row < 0 || row >= kWatchSlotCount || row >= m_window.RowCount()) {
        return;
    }
    // Its kept texts go with it, unless another entry has the same history.
    const std::string key = HistoryKey(row, m_modernWeb != 0);
    bool shared = false;
    for (int other = 0; other < m_window.RowCount(); ++other) {
        shared = shared || (other != row && HistoryKey(other, m_modernWeb != 0) == key);
    }
    if (!shared) {
        m_history.Forget(key);
    }
    m_window.DeleteRow(row);
    for (int slot = row; slot < kWatchSlotCount - 1; ++slot) {
        const auto next = static_cast<size_t>(slot) + 1;
        m_watchTable[next - 1] = m_watchTable[next];
        m_textHashes[next - 1] = m_textHashes[next];
        m_rules[next - 1] = std::move(m_rules[next]);
    }
    m_watchTable[kWatchSlotCount - 1] = kFreeSlot;
    m_textHashes[kWatchSlotCount - 1] = kNoTextHash;
    m_rules[kWatchSlotCount - 1] = PageRules{};
    m_window.SettingsChanged();
}

int CWatchEngine::CountChangedRows() {
    int count = 0;
    for (int row = 0; row < kWatchSlotCount; ++row) {
        if ((m_window.GetRowState(row) & kChangedState) != 0) {
            ++count;
        }
    }
    return count;
}

void CWatchEngine::RestartPeriodTimer() {
    // While a worker runs the timer stays stopped; the worker restarts it as
    // its last step, with the period index current then.
    if (IsWorkerRunning()) {
        return;
    }
    m_window.KillPeriodTimer();
    m_window.SetPeriodTimer(PeriodForIndex(m_timerPeriod));
}
