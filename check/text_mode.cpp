// SPDX-License-Identifier: MIT
// One entry's watched text, read without touching anything.
#include "check/text_mode.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "check/check_window.h"
#include "check/silent_sound.h"
#include "engine/address_text.h"
#include "engine/settings_folder.h"
#include "engine/watch_engine.h"
#include "platform/settings_folder.h"

namespace {

// Prints the text of one entry on out and a summary on err. The settings are loaded into an
// in-memory window, FindEntry turns the name or number into a row of it, and the engine fetches
// that row's page and fills in the text, the fetch report and the rule matches together. Each
// early return gives kTextNotRead after a line on err.
constexpr int kTextRead = 0;
constexpr int kTextNotRead = 2;

// The row the user named: the entry of that name, else the entry of that
// number. Empty why when found.
int FindEntry(CCheckWindow& window, const std::string& named, std::string& why) {
    // All matches are collected, because a name held twice must not silently pick the first.
    std::vector<int> byName;
    for (int row = 0; row < window.RowCount(); ++row) {
        if (window.GetRowText(row, kNameColumn) == named) {
            byName.push_back(row);
        }
    }
    // One exact name beats a number: with the third entry named "7", asking for 7 gives row 2.
    if (byName.size() == 1) {
        return byName.front();
    }
    // Three digits at most keep atoi within range; "007" gives 7 and so row 6, while "0" passes
    // here and fails the range test below.
    const bool number =
        !named.empty() && named.size() <= 3 &&
        std::all_of(named.begin(), named.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (number) {
        const int index = std::atoi(named.c_str());
        if (index >= 1 && index <= window.RowCount()) {
            return index - 1;
        }
    }
    // A repeated name gets here only when it is not also a valid entry number.
    if (byName.size() > 1) {
        why = std::to_string(byName.size()) + " entries are named \"" + named +
              "\"; give the number of the one meant (1 to " + std::to_string(window.RowCount()) +
              ")";
    } else if (number) {
        why = "there is no entry " + named + ": the list has " + std::to_string(window.RowCount()) +
              (window.RowCount() == 1 ? " entry" : " entries");
    } else {
        why = "no entry is named \"" + named + "\"";
    }
    return -1;
}

}  // namespace

int RunTextMode(std::FILE* out, std::FILE* err, const TextModeOptions& options) {
    SetSettingsFolder(options.settingsFolder);
    std::error_code failed;
    const std::string path =
        std::filesystem::absolute(SettingsFilePath(options.settingsFolder), failed).string();
    // A path that could not be made absolute is empty and fails this test too.
    if (!std::filesystem::is_regular_file(path, failed)) {
        std::fprintf(err, "tolvane: no settings file %s\n", path.c_str());
        return kTextNotRead;
    }
    CCheckWindow window(err);
    CSilentSound sound;
    // Declared last of the three, so it is destroyed while the window and the sound it was given
    // still exist.
    CWatchEngine engine(window, &sound);
    engine.SetDiagnosticsEcho(false);
    engine.SetKeepPageTexts(false);
    engine.LoadSettings();
    std::string why;
    const int row = FindEntry(window, options.entry, why);
    if (row < 0) {
        std::fprintf(err, "tolvane: %s in %s\n", why.c_str(), path.c_str());
        return kTextNotRead;
    }
    // Named as --check names a failed entry: "Name (address)".
    const std::string name = window.GetRowText(row, kNameColumn);
    const std::string address = HidePassword(window.GetRowText(row, kAddressColumn));
    const std::string shown = name.empty() ? address : name + " (" + address + ")";
    const PageRules& rules = engine.EntryRules(row);
    // Only a notice: the text is still fetched and printed.
    if (engine.ModernWeb() == 0 && !rules.Empty()) {
        std::fputs("tolvane: the entry's rules are not applied: the modern-web switch is off\n",
                   err);
    }

    std::string text;
    FetchReport report;
    RuleMatches matches;
    if (!engine.ReadEntryText(row, text, report, matches)) {
        std::fprintf(err, "tolvane: %s: %s\n", shown.c_str(), report.reason.c_str());
        return kTextNotRead;
    }
    // An empty text passes, since zero bytes written equals its size; the flush shows errors of
    // bytes still buffered.
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fflush(out) != 0) {
        std::fputs("tolvane: write error on standard output\n", err);
        return kTextNotRead;
    }
    // Counts line ends, so "a\nb\n" is 2 lines and an empty text 0.
    const auto lines = std::count(text.begin(), text.end(), '\n');
    std::string summary = DescribeMatches(matches, RuleNaming::Keys);
    summary +=
        (summary.empty() ? "" : "; ") + std::to_string(lines) + (lines == 1 ? " line" : " lines");
    // The summary goes to err so that out holds the page text alone.
    std::fprintf(err, "%s\n", summary.c_str());
    return kTextRead;
}
