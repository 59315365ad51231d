// SPDX-License-Identifier: MIT
// What "tolvane --check --diff" prints after a changed entry's line: the
// unified diff of its baseline text against the text this run found.
#pragma once

#include <ctime>
#include <string>
#include <vector>

class CWatchEngine;

// The diff's lines, without the tab each is printed after: "---" with the
// shown address and the baseline's time, "+++" with the address and the new
// text's time, then the hunks. Empty when the entry has no earlier text.
std::vector<std::string> EntryDiff(CWatchEngine& engine, int row, const std::string& shownAddress);

// A time as the diff's header lines give it, in local time:
// "2027-01-02 18:00:00 +0000".
std::string DiffHeaderTime(std::time_t when);
