// SPDX-License-Identifier: MIT
// The check pass: every watched entry's page fetched on a worker, its
// checksum compared with the entry's baseline, changes flagged and alerted.
#include <bitset>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/address_text.h"
#include "engine/change_decision.h"
#include "engine/watch_engine.h"
#include "fetch/checksum.h"
#include "http/pass_share.h"
#include "render/page_renderer.h"

namespace {

#ifdef TOLVANE_SANITIZED
// The sanitizers enlarge every stack frame many times over.
constexpr unsigned kCheckPassStackSize = 4u << 20;
#else
constexpr unsigned kCheckPassStackSize = 100000;
#endif

// Where a pass stands. The worker and the UI thread take turns with it: the
// UI thread only inside the calls the worker waits on.
struct PassProgress {
    bool started = false;
    int nextRow = 0;          // the next row whose state is read
    int fetchRow = -1;        // the row whose page is fetched now, -1 when none is left
    unsigned fetchState = 0;  // its state as the pass read it
    int fetchResult = kFetchOk;
    bool modernWeb = false;  // the fetch was made with the switch on
    WatchSlot checksum = 0;
    TextHash hash = kNoTextHash;  // of the text, with the switch on
    PageRules rules;              // the row's rules when the fetch began
    std::string name;
    std::string address;
    std::string status;
    WatchSlot baseline = kNewSlot;        // fetchRow's slot as the pass read it
    TextHash baselineHash = kNoTextHash;  // and its text's hash
    std::string historyKey;               // where fetchRow's texts are kept
    std::string firstAdded;               // the first line its page added, when it changed
    FetchLimits limits;
    FetchReport report;  // how the fetch of fetchRow went
    // Rows the pass alerts for: put into the changed state by this pass, or
    // in it already when the pass read them. Bit i stands for row i.
    std::bitset<kWatchSlotCount> alertRows;
    int failed = 0;                            // rows whose fetch failed
    std::vector<std::string> newlyChanged;     // the names of the rows this pass changed
    std::vector<int> newlyChangedRows;         // and those rows, in the same order
    std::vector<std::string> newlyAddedLines;  // and the first line each page added
};

// What the status line says at the end of a pass: the fixed text, and
// how many entries failed when some did.
std::string DoneText(int failed) {
    std::string text = "Status: URLs checking done. ";
    if (failed > 0) {
        text += std::to_string(failed) + " failed";
    }
    return text;
}

}  // namespace

void CWatchEngine::OnTimer(int timerId) {
    if (timerId == kPeriodTimerId) {
        StartCheckPass();
    }
}

void CWatchEngine::StartCheckPass() {
    m_window.KillPeriodTimer();
    if (PageBufferBusy() || m_cancel) {
        // A worker already runs and restarts the timer as its last step; a
        // mark (on its worker) or the update check holds the page buffer (the
        // pass follows it); or the window is closing.
        if ((m_uiFetchRunning || m_markRunning) && !m_cancel) {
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
    PassProgress pass;
    // TLS sessions and name lookups shared by this pass's fetches alone.
    const HttpPassShare share;
    // Reads the entries read with a browser: started at the first of them,
    // ended with the pass (its destructor, when the pass is cut short).
    CPageRenderer browser;

    // The row just fetched: its new baseline and state, and its outcome.
    // Once a close has begun a fetched page is not stored: the table stays
    // as the close found it, and a fetch cut short says nothing about the
    // page.
    const auto takeFetchedRow = [&] {
        const int i = pass.fetchRow;
        pass.fetchRow = -1;
        if (!engine->m_cancel) {
            window.EntryFetched(i, pass.report);
        }
        if (pass.fetchResult == kFetchOk && engine->m_cancel) {
            return;
        }
        WatchSlot& slot = engine->m_watchTable[static_cast<std::size_t>(i)];
        ChangeDecision decision{};
        TextHash& hash = engine->m_textHashes[static_cast<std::size_t>(i)];
        TextHash newHash = hash;
        if (pass.modernWeb) {
            if (pass.rules != engine->m_rules[static_cast<std::size_t>(i)]) {
                // The rules changed during the fetch: the text fetched is
                // the old rules', and the next fetch takes the baseline.
                const bool ok = pass.fetchResult == kFetchOk;
                decision = {slot, pass.fetchState,
                            ok ? CheckOutcome::Unchanged : CheckOutcome::Failed, false};
            } else {
                const TextChangeDecision text = DecideTextChange(
                    slot, hash, pass.fetchResult, pass.checksum, pass.hash, pass.fetchState);
                decision = {text.slot, text.state, text.outcome, text.found};
                newHash = text.hash;
            }
        } else {
            decision = DecideChange(slot, pass.fetchResult, pass.checksum, pass.fetchState);
        }
        if (decision.slot != slot || newHash != hash) {
            slot = decision.slot;
            hash = newHash;
            window.SettingsChanged();  // a new baseline
        }
        if (decision.state != pass.fetchState) {
            window.SetRowState(i, decision.state);
        }
        if (decision.outcome == CheckOutcome::Failed) {
            ++pass.failed;  // tried again at the next pass
        }
        if (decision.found) {
            pass.alertRows.set(static_cast<size_t>(i));
            // Named by its address where it has no name, shown without a
            // password.
            pass.newlyChangedRows.push_back(i);
            pass.newlyChanged.push_back(!pass.name.empty() ? pass.name
                                                           : HidePassword(pass.address));
            pass.newlyAddedLines.push_back(pass.firstAdded);
        }
        window.EntryChecked(i, decision.outcome);
    };
    // Row i is fetched next: its name in the status line, its address and
    // the limits taken along for the worker.
    const auto takeRowToFetch = [&](int i, unsigned state) {
        pass.name = window.GetRowText(i, kNameColumn);
        pass.status = "Status: now checking -> ";
        pass.status += pass.name;
        window.SetStatusText(pass.status.c_str());
        pass.address = window.GetRowText(i, kAddressColumn);
        pass.limits = engine->m_passLimits;
        pass.rules = engine->m_rules[static_cast<std::size_t>(i)];
        pass.baseline = engine->m_watchTable[static_cast<std::size_t>(i)];
        pass.baselineHash = engine->m_textHashes[static_cast<std::size_t>(i)];
        pass.historyKey = engine->HistoryKey(i, pass.address, engine->m_fetchModernWeb);
        pass.fetchRow = i;
        pass.fetchState = state;
    };

    // The pass's one call on the UI thread per fetched entry: the outcome of
    // the row just fetched, then the rows up to the next one to fetch, whose
    // address the worker takes away. Made once, so no entry allocates.
    const std::function<void()> step = [&] {
        if (!pass.started) {
            window.SetStatusText("Status: Starting checking URLs ...");
            pass.started = true;
        }
        if (pass.fetchRow >= 0) {
            takeFetchedRow();
        }
        while (pass.nextRow < kWatchSlotCount && !engine->m_cancel) {
            const int i = pass.nextRow++;
            const unsigned state = window.GetRowState(i);
            const PassRowReading reading =
                ReadPassRow(engine->m_watchTable[static_cast<std::size_t>(i)], state);
            if (reading.alreadyChanged) {
                pass.alertRows.set(static_cast<size_t>(i));
            }
            if (reading.fetch) {
                takeRowToFetch(i, state);
                return;
            }
        }
    };

    // A call that does not run (the engine is going) ends the pass.
    if (!engine->CallOnUi(step)) {
        return 0;
    }
    while (pass.fetchRow >= 0) {
        // Between calls the worker alone uses pass and the page buffer.
        int length = 0;
        const bool modernWeb = engine->m_fetchModernWeb;
        pass.modernWeb = modernWeb;
        pass.fetchResult =
            engine->FetchIntoPageBuffer(pass.address.c_str(), &length, pass.limits, modernWeb,
                                        &pass.report, false, &pass.rules, &browser);
        pass.firstAdded.clear();
        if (pass.fetchResult == kFetchOk) {
            pass.checksum = PageChecksum(engine->PageText(modernWeb), length);
            pass.hash = modernWeb ? PageTextHash(engine->PageText(modernWeb), length) : kNoTextHash;
            // A new baseline or a change: its text is kept. An unchanged page
            // costs nothing more. With the switch the text's hash tells; a
            // baseline without one is taken quietly, so it is no change.
            const bool differs =
                modernWeb ? pass.hash != pass.baselineHash : pass.checksum != pass.baseline;
            const bool isChange =
                modernWeb ? pass.baselineHash != kNoTextHash : pass.baseline != kNewSlot;
            if (differs && !engine->m_cancel) {
                pass.firstAdded =
                    engine->KeepPageText(pass.historyKey, modernWeb, length, isChange);
            } else if (!engine->m_cancel && engine->LacksBaselineText(pass.historyKey)) {
                // A baseline taken before texts were kept: the page still
                // sums to it, so this text is the baseline's.
                engine->KeepPageText(pass.historyKey, modernWeb, length, false);
            }
        }
        if (!engine->CallOnUi(step)) {
            return 0;
        }
    }

    browser.End();
    if (!engine->m_cancel) {
        engine->CallOnUi([&] {
            window.SetStatusText(DoneText(pass.failed).c_str());
            // A row the user opened in the browser meanwhile is marked
            // checked once the pass ends: it is not alerted for.
            for (const int row : engine->m_deferredMarks) {
                if (row >= 0 && row < kWatchSlotCount) {
                    pass.alertRows.reset(static_cast<size_t>(row));
                }
            }
            for (size_t k = pass.newlyChanged.size(); k-- > 0;) {
                if (!pass.alertRows.test(static_cast<size_t>(pass.newlyChangedRows[k]))) {
                    pass.newlyChanged.erase(pass.newlyChanged.begin() + static_cast<long>(k));
                    pass.newlyChangedRows.erase(pass.newlyChangedRows.begin() +
                                                static_cast<long>(k));
                    pass.newlyAddedLines.erase(pass.newlyAddedLines.begin() + static_cast<long>(k));
                }
            }
        });
        if (pass.alertRows.any()) {
            engine->PlayAlert();
            engine->CallOnUi([&] {
                if (!window.IsWindowVisible()) {
                    char tip[64];
                    std::snprintf(tip, sizeof tip, "%s: change(s) !", "Tolvane");
                    window.TrayModifyIcon(kTrayIconId, kIconChanged, tip);
                    // Only what this pass found: a row that stays changed was
                    // announced when it changed.
                    if (!pass.newlyChanged.empty() && engine->m_notify != 0) {
                        std::vector<ChangedEntryNote> notes;
                        for (size_t k = 0; k < pass.newlyChanged.size(); ++k) {
                            notes.push_back({pass.newlyChanged[k], pass.newlyAddedLines[k]});
                        }
                        window.NotifyChangedEntries(notes);
                    }
                }
            });
        }
    }
    engine->CallOnUi([&] { engine->FinishWorker(); });
    return 0;
}
