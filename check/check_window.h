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
    explicit CCheckWindow(std::FILE* err) : m_err(err) {}

    void ShowMessage(const char* text, const char* caption, MessageIcon icon,
                     bool onTop = false) override;
    void EntryChecked(int row, CheckOutcome outcome) override;

    // The outcome of each row the pass reached, by row number.
    std::optional<CheckOutcome> Outcome(int row) const;

private:
    std::FILE* m_err;
    std::optional<CheckOutcome> m_outcomes[kWatchSlotCount];
};
