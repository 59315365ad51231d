// SPDX-License-Identifier: MIT
// Re-baselining: one entry or all of them, on a worker.
#include <algorithm>
#include <cstdio>
#include <string>

#include "engine/watch_engine.h"
#include "fetch/checksum.h"
#include "render/page_renderer.h"

namespace {
bool ValidSlot(int i) {
    return i >= 0 && i < kWatchSlotCount;
}
}  // namespace

void CWatchEngine::StartMarkAll() {
    if (PageBufferBusy() || m_cancel) {
        // A worker already runs (it restarts the timer as its last step), the
        // page buffer is in use on this thread, or the window is closing.
        m_window.KillPeriodTimer();
        if (m_uiFetchRunning && !m_cancel) {
            m_passDue = true;  // the stopped timer must come back
        }
        return;
    }
    m_window.EnableListCommands(false);
    m_window.KillPeriodTimer();
    if (!StartWorker(&CWatchEngine::MarkAllThread, 0)) {
        m_window.ShowMessage("URL marking thread could not be launched!", "tolvane",
                             MessageIcon::None);
    }
}

// Reads and writes the table and the row through the UI thread, so it works
// on either thread; the fetch runs on the calling one.
void CWatchEngine::RebaselineEntry(int i, CPageRenderer* renderer) {
    if (!ValidSlot(i)) {
        return;
    }
    bool inUse = false;
    std::string address;
    std::string historyKey;
    FetchLimits limits;
    PageRules rules;
    CallOnUi([&] {
        inUse = m_watchTable[static_cast<std::size_t>(i)] != kFreeSlot;
        if (inUse) {
            address = m_window.GetRowText(i, kAddressColumn);
            rules = m_rules[static_cast<std::size_t>(i)];
            historyKey = HistoryKey(i, address, m_fetchModernWeb);
        }
        limits = m_passLimits;
    });
    if (!inUse) {
        return;
    }
    int length = 0;
    FetchReport report;
    const bool modernWeb = m_fetchModernWeb;
    const bool fetched = FetchIntoPageBuffer(address.c_str(), &length, limits, modernWeb, &report,
                                             false, &rules, renderer) == kFetchOk;
    const WatchSlot checksum = fetched ? PageChecksum(PageText(modernWeb), length) : 0;
    const TextHash hash =
        fetched && modernWeb ? PageTextHash(PageText(modernWeb), length) : kNoTextHash;
    if (fetched && !m_cancel) {
        KeepPageText(historyKey, modernWeb, length, false);  // the new baseline's text
    }
    CallOnUi([&] {
        if (!m_cancel) {
            m_window.EntryFetched(i, report);
        }
        WatchSlot& slot = m_watchTable[static_cast<std::size_t>(i)];
        TextHash& slotHash = m_textHashes[static_cast<std::size_t>(i)];
        // Text fetched under rules that have changed meanwhile is no
        // baseline for the new ones.
        const TextHash newHash = rules == m_rules[static_cast<std::size_t>(i)] ? hash : kNoTextHash;
        if (fetched && slot != kFreeSlot && (slot != checksum || slotHash != newHash)) {
            slot = checksum;
            slotHash = newHash;
            m_window.SettingsChanged();
        }
    });
}

void CWatchEngine::MarkEntryChecked(int row) {
    if (PageBufferBusy()) {
        // The page buffer is in use: the row is marked once it is free again.
        if (std::find(m_deferredMarks.begin(), m_deferredMarks.end(), row) ==
            m_deferredMarks.end()) {
            m_deferredMarks.push_back(row);
        }
        return;
    }
    if (m_cancel) {
        // Closing: no fetch, as for the marks held back (RunDeferredWork).
        m_window.SetRowState(row, kWatchedState);
        return;
    }
    MarkEntryNow(row);
}

void CWatchEngine::MarkEntryNow(int row) {
    // The fetch runs on a worker, as a pass's does, so that the window goes
    // on painting and taking clicks; the list commands are greyed meanwhile,
    // as during any worker, and the row shows that its mark runs.
    if (row < 0 || row >= m_window.RowCount()) {
        return;  // nothing to mark
    }
    m_markRow = row;
    m_markRunning = true;
    m_window.EnableListCommands(false);
    m_window.SetRowBusy(row, true);
    const std::string status = "Status: now checking -> " + m_window.GetRowText(row, kNameColumn);
    m_window.SetStatusText(status.c_str());
    if (!StartWorker(&CWatchEngine::MarkOneThread, 0)) {
        m_markRunning = false;
        m_window.SetRowBusy(row, false);
        m_window.EnableListCommands(true);
        m_window.SetRowState(row, kWatchedState);  // as a failed fetch leaves it
        m_window.ShowMessage("URL marking thread could not be launched!", "tolvane",
                             MessageIcon::None);
    }
}

int CWatchEngine::MarkOneThread(CWatchEngine* engine) {
    IWatchWindow& window = engine->m_window;
    const int row = engine->m_markRow;
    engine->RebaselineEntry(row);
    // Cut short by a close, the row still goes into the watched state, as a
    // failed fetch leaves it: its baseline stays, a later change is found.
    engine->CallOnUi([&] {
        window.SetRowBusy(row, false);
        window.SetRowState(row, kWatchedState);
        if (!engine->m_cancel) {
            window.SetStatusText("Satus: Idle");
        }
        engine->m_markRunning = false;
        engine->FinishWorker();
    });
    return 0;
}

void CWatchEngine::RunDeferredWork() {
    while (!PageBufferBusy() && !m_deferredMarks.empty()) {
        const int row = m_deferredMarks.front();
        m_deferredMarks.erase(m_deferredMarks.begin());
        if (m_cancel) {
            // Closing: no fetch, so the close stays quick. The slot keeps the
            // checksum the pass stored when it found the change, which is the
            // page the user has just opened; a later change is found again.
            m_window.SetRowState(row, kWatchedState);
        } else {
            MarkEntryNow(row);
        }
    }
    if (PageBufferBusy()) {
        return;
    }
    if (m_whenIdle) {
        const std::function<void()> whenIdle = std::move(m_whenIdle);
        m_whenIdle = nullptr;
        whenIdle();
        return;
    }
    if (m_modernWeb == 0) {
        m_largePageBuffer.reset();  // no fetch uses it now
    }
    if (m_rebaselineDue && !m_cancel) {
        // Before any pass that came due: it would compare with the old sums.
        m_rebaselineDue = false;
        m_window.EnableListCommands(false);
        m_window.KillPeriodTimer();
        if (!StartWorker(&CWatchEngine::RebaselineWatchedThread, 0)) {
            m_window.ShowMessage("URL marking thread could not be launched!", "tolvane",
                                 MessageIcon::None);
            m_window.EnableListCommands(true);
            RestartPeriodTimer();
        }
        return;
    }
    if (m_passDue) {
        m_passDue = false;
        StartCheckPass();
    }
}

int CWatchEngine::MarkAllThread(CWatchEngine* engine) {
    MarkRows(engine, false);
    return 0;
}

int CWatchEngine::RebaselineWatchedThread(CWatchEngine* engine) {
    MarkRows(engine, true);
    return 0;
}

// Re-baselines every row and puts it into the watched state; or, with
// watchedOnly, only the rows in the watched state that have a baseline,
// leaving every row state as it is.
void CWatchEngine::MarkRows(CWatchEngine* engine, bool watchedOnly) {
    IWatchWindow& window = engine->m_window;
    CPageRenderer browser;  // one browser for all the rows read with one
    for (int i = 0; i < kWatchSlotCount && !engine->m_cancel; ++i) {
        bool hasRow = false;
        engine->CallOnUi([&] {
            hasRow = i < window.RowCount();
            if (hasRow && watchedOnly) {
                hasRow = (window.GetRowState(i) & kChangedState) == 0 &&
                         engine->m_watchTable[static_cast<std::size_t>(i)] != kNewSlot;
            }
            if (hasRow) {
                const std::string status =
                    "Status: now marking/checking -> " + window.GetRowText(i, kNameColumn);
                window.SetStatusText(status.c_str());
            }
        });
        if (!hasRow) {
            continue;
        }
        engine->RebaselineEntry(i, &browser);
        if (!watchedOnly) {
            engine->CallOnUi([&] { window.SetRowState(i, kWatchedState); });
        }
    }
    browser.End();
    engine->CallOnUi([&] {
        if (!engine->m_cancel) {
            window.SetStatusText("marking all URLs done.");
        }
        engine->FinishWorker();
    });
}
