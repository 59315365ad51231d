#include "check/check_window.h"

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

std::optional<CheckOutcome> CCheckWindow::Outcome(int row) const {
    if (row < 0 || row >= kWatchSlotCount) {
        return std::nullopt;
    }
    return m_outcomes[row];
}
