// The check pass: every watched entry's page fetched on a worker, its
// checksum compared with the entry's baseline, changes flagged and alerted.
#include <cstdio>

#include "engine/watch_engine.h"
#include "fetch/checksum.h"

namespace {

#ifdef TOLVANE_SANITIZED
// The sanitizers enlarge every stack frame many times over.
constexpr unsigned kCheckPassStackSize = 4u << 20;
#else
constexpr unsigned kCheckPassStackSize = 100000;
#endif

}  // namespace

void CWatchEngine::OnTimer(int timerId) {
    if (timerId == kPeriodTimerId) {
        StartCheckPass();
    }
}

void CWatchEngine::StartCheckPass() {
    m_window.KillPeriodTimer();
    if (m_workerRunning || m_uiFetchRunning || m_cancel) {
        // A worker already runs and restarts the timer as its last step; a
        // mark holds the page buffer on this thread (the pass follows it); or
        // the window is closing.
        if (m_uiFetchRunning && !m_cancel) {
            m_passDue = true;
        }
        return;
    }
    m_window.EnableListCommands(false);
    if (!StartWorker(&CWatchEngine::CheckAllThread, kCheckPassStackSize)) {
        m_window.ShowMessage("URL checking thread could not be launched!", "tolvane",
                             MessageIcon::None);
    }
}

int CWatchEngine::CheckAllThread(CWatchEngine* engine) {
    IWatchWindow& window = engine->m_window;
    window.CallOnUiThread([&] { window.SetStatusText("Status: Starting checking URLs ..."); });

    bool found = false;
    int alreadyChanged = 0;
    for (int i = 0; i < kWatchSlotCount && !engine->m_cancel; ++i) {
        bool fetch = false;
        char address[kRowTextSize] = "";
        FetchLimits limits;
        window.CallOnUiThread([&] {
            if (window.GetRowState(i) & kChangedState) {
                ++alreadyChanged;
            }
            // A changed row is not fetched again until it is marked checked.
            if (engine->m_watchTable[i] == kFreeSlot || !(window.GetRowState(i) & kWatchedState)) {
                return;
            }
            char name[kRowTextSize] = "";
            window.GetRowText(i, kNameColumn, name, sizeof name);
            char status[kRowTextSize + 64];
            std::snprintf(status, sizeof status, "Status: now checking -> %s", name);
            window.SetStatusText(status);
            window.GetRowText(i, kAddressColumn, address, sizeof address);
            limits = engine->m_passLimits;
            fetch = true;
        });
        if (!fetch) {
            continue;
        }
        int length = 0;
        if (engine->FetchIntoPageBuffer(address, &length, limits) != kFetchOk) {
            window.CallOnUiThread([&] { window.EntryChecked(i, CheckOutcome::Failed); });
            continue;  // tried again at the next pass
        }
        const WatchSlot checksum = PageChecksum(engine->m_pageBuffer.data(), length);
        window.CallOnUiThread([&] {
            WatchSlot& slot = engine->m_watchTable[i];
            const bool changed = slot != kFreeSlot && checksum != slot;
            if (changed) {
                slot = checksum;
                window.SetRowState(i, kChangedState);
                found = true;
            }
            window.EntryChecked(i, changed ? CheckOutcome::Changed : CheckOutcome::Unchanged);
        });
    }

    if (!engine->m_cancel) {
        window.CallOnUiThread([&] { window.SetStatusText("Status: URLs checking done. "); });
        if (found || alreadyChanged > 0) {
            engine->PlayAlert();
            window.CallOnUiThread([&] {
                if (!window.IsWindowVisible()) {
                    char tip[64];
                    std::snprintf(tip, sizeof tip, "%s: change(s) !", "Tolvane");
                    window.TrayModifyIcon(kTrayIconId, kIconChanged, tip);
                }
            });
        }
    }
    window.CallOnUiThread([&] { engine->FinishWorker(); });
    return 0;
}
