// SPDX-License-Identifier: MIT
// The window of the headless mode: the in-memory window, whose message boxes
// become lines on the error stream and whose pass outcomes are kept per row.
#pragma once

#include <cstdio>
#include <optional>
#include <vector>

#include "engine/memory_window.h"
#include "engine/watch_table.h"

class CCheckWindow : public CMemoryWindow {
public:
    // verbose: every diagnostic line of the fetcher goes to err as the fetch
    // ends; otherwise the mode prints those of failed entries itself.
    explicit CCheckWindow(std::FILE* err, bool verbose = false) : m_err(err), m_verbose(verbose) {}

    void ShowMessage(const char* text, const char* caption, MessageIcon icon,
                     bool onTop = false) override;
    void EntryChecked(int row, CheckOutcome outcome) override;
    void EntryFetched(int row, const FetchReport& report) override;

    // The outcome of each row the pass reached, by row number.
    std::optional<CheckOutcome> Outcome(int row) const;
    // How the fetch of each row the pass fetched went, by row number.
    const FetchReport* Report(int row) const;

private:
    std::FILE* m_err;
    bool m_verbose;
    std::optional<CheckOutcome> m_outcomes[kWatchSlotCount];
    std::optional<FetchReport> m_reports[kWatchSlotCount];
};
