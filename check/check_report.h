// SPDX-License-Identifier: MIT
// The report of the headless mode: one line per entry on standard output,
//
//     changed<TAB>name<TAB>address
//     unchanged<TAB>name<TAB>address
//     failed<TAB>name<TAB>address<TAB>reason
//     unacknowledged<TAB>name<TAB>address
//     new<TAB>name<TAB>address
//
// in row order, and on the error stream the fetcher's diagnostic lines of
// the entries that failed, under each entry's name. An address never shows
// its password. With --diff a changed line is followed by the lines of its
// unified diff, each after a tab. "new" is a new entry's first page taken
// as its baseline with the modern-web switch on (without it, that page is
// "changed").
#pragma once

#include <cstdio>
#include <string>
#include <vector>

class CCheckWindow;

struct EntryReport {
    int row;
    const char* outcome;  // "changed", "unchanged", "failed", "unacknowledged" or "new"
    std::string name;
    std::string address;                   // password hidden
    std::string reason;                    // failed entries only
    std::vector<std::string> diagnostics;  // failed entries only
    std::vector<std::string> diff;         // changed entries, with --diff
};

// What the pass in window found, entry by entry: the rows it fetched, and
// the rows it passed over because they were flagged changed already.
std::vector<EntryReport> CollectReport(CCheckWindow& window);

// True when an entry changed in this run (not one flagged before).
bool AnyChanged(const std::vector<EntryReport>& report);

// Writes the lines to out and flushes it; false when any of it could not
// be written.
bool WriteReport(const std::vector<EntryReport>& report, std::FILE* out);

// The diagnostics of the failed entries, grouped under their names. Writes
// nothing when none failed.
void WriteFailureDiagnostics(const std::vector<EntryReport>& report, std::FILE* err);
