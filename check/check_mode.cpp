// SPDX-License-Identifier: MIT
// One check pass without a window: load, pass, print, save.
#include "check/check_mode.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>

#include "check/check_diff.h"
#include "check/check_lock.h"
#include "check/check_report.h"
#include "check/check_window.h"
#include "check/silent_sound.h"
#include "engine/settings_folder.h"
#include "engine/watch_engine.h"
#include "platform/settings_folder.h"
#include "platform/settings_lock.h"
#include "platform/whole_file.h"

namespace {

using namespace std::chrono_literals;

// Every fetch of the pass is bounded by its own limits, so a pass ends
// within one whole-fetch limit per entry; the rest is a margin.
constexpr auto kPassBound =
    std::chrono::milliseconds(FetchLimits{}.totalTimeoutMs) * kWatchSlotCount + 60s;
constexpr auto kCancelBound = 30s;

// How the file reads: one that exists but cannot be read (or is too large
// to be read) would load as empty, and the window would then never replace
// it. The read never blocks, whatever is at the path.
FileReadResult TryRead(const std::string& path) {
    std::string bytes;
    return ReadWholeFile(path, bytes, kMaxSettingsFileSize);
}

// Something other than a regular file stands at path (a folder, a pipe).
bool SomethingElseIsThere(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
}

// Runs the pass to its end. A pass still running after its bound is cut
// short; one that will not even end then is left to the process's exit.
// The engine joins its worker's thread when it goes.
bool RunPassToEnd(CWatchEngine& engine, CCheckWindow& window, std::FILE* err) {
    engine.StartCheckPass();
    if (!engine.IsWorkerRunning()) {
        return false;  // the worker could not start; the window said so
    }
    const auto workerEnded = [&] { return !engine.IsWorkerRunning(); };
    if (!window.RunUntil(workerEnded, kPassBound)) {
        std::fputs("tolvane: the check pass did not end in time\n", err);
        engine.RequestShutdown(nullptr);
        if (!window.RunUntil(workerEnded, kCancelBound)) {
            std::fflush(nullptr);
            std::_Exit(kCheckCouldNotRun);
        }
        return false;
    }
    return true;
}

}  // namespace

int RunCheckMode(std::FILE* out, std::FILE* err, const CheckModeOptions& options) {
    SetSettingsFolder(options.settingsFolder);
    CSettingsLock lock;
    if (!TakeCheckLock(options.settingsFolder, lock, err)) {
        return kCheckCouldNotRun;
    }
    CCheckWindow window(err, options.verbose);
    CSilentSound sound;
    CWatchEngine engine(window, &sound);
    // The window prints the diagnostics, to err and only as asked.
    engine.SetDiagnosticsEcho(false);

    engine.LoadSettings();
    const std::string& path = engine.SettingsPath();
    // Headless, a missing file is a mistake (the wrong working directory,
    // most likely): nothing is checked and no empty file is left behind.
    if (!engine.SettingsFileExists()) {
        if (SomethingElseIsThere(path)) {
            std::fprintf(err, "tolvane: settings file %s is not a regular file; nothing checked\n",
                         path.c_str());
        } else {
            std::fprintf(err, "tolvane: no settings file %s; nothing checked\n", path.c_str());
        }
        return kCheckCouldNotRun;
    }
    switch (TryRead(path)) {
        case FileReadResult::Read:
            break;
        case FileReadResult::TooLarge:
            std::fprintf(err,
                         "tolvane: settings file %s is larger than 8 MiB, which no settings "
                         "file is; nothing checked\n",
                         path.c_str());
            return kCheckCouldNotRun;
        case FileReadResult::Missing:
        case FileReadResult::Failed:
            std::fprintf(err, "tolvane: settings file %s cannot be read; nothing checked\n",
                         path.c_str());
            return kCheckCouldNotRun;
    }
    if (window.RowCount() == 0) {
        std::fprintf(err, "tolvane: no entries to check in %s\n", path.c_str());
    }

    if (!RunPassToEnd(engine, window, err)) {
        return kCheckCouldNotRun;
    }

    // Reported before it is committed: output that does not reach its
    // reader leaves the file as it was, so the next run reports the change.
    std::vector<EntryReport> report = CollectReport(window);
    if (options.diff) {
        for (EntryReport& entry : report) {
            if (std::string_view(entry.outcome) == "changed") {
                entry.diff = EntryDiff(engine, entry.row, entry.address);
            }
        }
    }
    if (!WriteReport(report, out)) {
        std::fputs("tolvane: write error on standard output\n", err);
        return kCheckCouldNotRun;
    }
    if (!options.verbose) {
        WriteFailureDiagnostics(report, err);
    }

    int exitCode = AnyChanged(report) ? kCheckEntryChanged : kCheckNothingChanged;
    // The new baselines: the next run reports only what changed after this one.
    if (!engine.SaveSettings()) {
        std::fprintf(err, "tolvane: settings file %s could not be saved\n", path.c_str());
        exitCode = kCheckCouldNotRun;
    }
    return exitCode;
}
