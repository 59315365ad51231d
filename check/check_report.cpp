// SPDX-License-Identifier: MIT
#include "check/check_report.h"

#include <algorithm>

#include "check/check_window.h"
#include "engine/address_text.h"
#include "engine/watch_table.h"

namespace {

// Turns what the pass left in the window into report entries and prints them. CollectReport runs
// first; its entries then feed the test for changes, the lines on out and the failure blocks on
// err, and a caller that wants diffs fills them in before WriteReport. The outcome travels as a
// string, which the later functions compare by content.
const char* OutcomeText(CheckOutcome outcome) {
    switch (outcome) {
        case CheckOutcome::Changed:
            return "changed";
        case CheckOutcome::Unchanged:
            return "unchanged";
        case CheckOutcome::New:
            return "new";
        case CheckOutcome::Failed:
            break;
    }
    return "failed";
}

// A field of a line never holds the separator or a line end.
std::string OneField(std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
    return text;
}

}  // namespace

std::vector<EntryReport> CollectReport(CCheckWindow& window) {
    std::vector<EntryReport> report;
    for (int row = 0; row < window.RowCount() && row < kWatchSlotCount; ++row) {
        const std::optional<CheckOutcome> outcome = window.Outcome(row);
        // A row flagged before the pass is not fetched until it is marked.
        const bool flagged = !outcome && (window.GetRowState(row) & kChangedState) != 0;
        // An outcome wins over the flag, so a row this pass changed is never reported as
        // unacknowledged. A row with neither was not reached and gets no line.
        if (!outcome && !flagged) {
            continue;
        }
        // The outcome is dereferenced only when flagged is false, and after the skip above it then
        // holds a value.
        EntryReport entry{row,
                          flagged ? "unacknowledged" : OutcomeText(*outcome),
                          window.GetRowText(row, kNameColumn),
                          HidePassword(window.GetRowText(row, kAddressColumn)),
                          {},
                          {},
                          {}};
        if (outcome == CheckOutcome::Failed) {
            // Without a stored fetch report the reason stays empty, and the line still gets its
            // fourth field.
            if (const FetchReport* fetch = window.Report(row)) {
                entry.reason = OneField(fetch->reason);
                entry.diagnostics = fetch->lines;
            }
        }
        report.push_back(std::move(entry));
    }
    return report;
}

bool AnyChanged(const std::vector<EntryReport>& report) {
    return std::any_of(report.begin(), report.end(), [](const EntryReport& entry) {
        return std::string_view(entry.outcome) == "changed";
    });
}

bool WriteReport(const std::vector<EntryReport>& report, std::FILE* out) {
    for (const EntryReport& entry : report) {
        std::fprintf(out, "%s\t%s\t%s", entry.outcome, entry.name.c_str(), entry.address.c_str());
        if (std::string_view(entry.outcome) == "failed") {
            std::fprintf(out, "\t%s", entry.reason.c_str());
        }
        std::fputc('\n', out);
        for (const std::string& line : entry.diff) {
            std::fputc('\t', out);
            // Written by length, so a NUL byte in page text does not cut the line short.
            std::fwrite(line.data(), 1, line.size(), out);
            std::fputc('\n', out);
        }
    }
    // The flush brings out errors of bytes still buffered; ferror keeps those of earlier writes,
    // whose results are not looked at above.
    return std::fflush(out) == 0 && !std::ferror(out);
}

void WriteFailureDiagnostics(const std::vector<EntryReport>& report, std::FILE* err) {
    for (const EntryReport& entry : report) {
        if (std::string_view(entry.outcome) != "failed") {
            continue;
        }
        if (entry.name.empty()) {
            std::fprintf(err, "%s:\n", entry.address.c_str());
        } else {
            std::fprintf(err, "%s (%s):\n", entry.name.c_str(), entry.address.c_str());
        }
        for (const std::string& line : entry.diagnostics) {
            std::fprintf(err, "  %s\n", line.c_str());
        }
    }
    std::fflush(err);
}
