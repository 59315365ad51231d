// SPDX-License-Identifier: MIT
#include "check/check_window.h"

// Turns what a pass tells its window into lines on m_err and into records per row, which Outcome
// and Report hand back later. A row outside 0 to kWatchSlotCount - 1 is not recorded, and asking
// for one gives nullopt or null.
void CCheckWindow::ShowMessage(const char* text, const char* /*caption*/, MessageIcon /*icon*/,
                               bool /*onTop*/) {
    std::fprintf(m_err, "tolvane: %s\n", text);
    std::fflush(m_err);
}

void CCheckWindow::EntryChecked(int row, CheckOutcome outcome) {
    if (row >= 0 && row < kWatchSlotCount) {
        m_outcomes[row] = outcome;
    }
}

void CCheckWindow::EntryFetched(int row, const FetchReport& report) {
    CMemoryWindow::EntryFetched(row, report);
    if (m_verbose) {
        for (const std::string& line : report.lines) {
            std::fprintf(m_err, "%s\n", line.c_str());
        }
        std::fflush(m_err);
    }
    if (row >= 0 && row < kWatchSlotCount) {
        m_reports[row] = report;
    }
}

std::optional<CheckOutcome> CCheckWindow::Outcome(int row) const {
    if (row < 0 || row >= kWatchSlotCount) {
        return std::nullopt;
    }
    return m_outcomes[row];
}

const FetchReport* CCheckWindow::Report(int row) const {
    if (row < 0 || row >= kWatchSlotCount || !m_reports[row]) {
        return nullptr;
    }
    // Points into m_reports, so a later fetch of the same row changes what the caller sees.
    return &*m_reports[row];
}
