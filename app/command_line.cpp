/*
 * Turns the arguments into one of three outcomes: a text printed at once, a check pass run to its
 * end, or an empty result that lets main open the window. RunCommandLine only notes --check and
 * --verbose while it scans, whereas help, version and mistakes return from inside the loop. The
 * helpers print their text and hand back the exit code, so a caller returns it directly: 0 for a
 * text that was written, 2 for a failure.
 */
#include "app/command_line.h"

#include <cstdio>
#include <cstring>

#include "check/check_mode.h"
#include "platform/version.h"

namespace {

const char kUsage[] =
    "Usage: tolvane [OPTION]\n"
    "Watches up to 20 web pages and tells you when one of them changes.\n"
    "Without an option, opens the window.\n"
    "\n"
    "      --check    run one check pass without a window (for cron), print one\n"
    "                 line per entry (changed, unchanged, failed with its reason,\n"
    "                 or unacknowledged: flagged by an earlier run or the window\n"
    "                 and not checked again until marked), exit 0 when nothing\n"
    "                 changed, 1 when an entry changed, 2 when it could not run;\n"
    "                 standard error gets the fetcher's messages of the entries\n"
    "                 that failed, and nothing when none failed\n"
    "      --verbose  with --check, every message of the fetcher on standard error\n"
    "      --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "The list and the settings are kept in Tolvane.ini in the working directory.\n";

// A text for standard output that did not reach it (a closed pipe, a full
// disk) is a failure, not a success.
int FinishOutput() {
    // The flush comes first because a short text may still sit in the buffer, where no write has
    // failed yet; ferror adds failures of earlier writes.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fputs("tolvane: write error on standard output\n", stderr);
        return 2;
    }
    return 0;
}

int ShowUsage() {
    std::fputs(kUsage, stdout);
    return FinishOutput();
}

int ShowVersion() {
    char version[32];
    std::printf("Tolvane %s\n", GetVersionString(version, sizeof version));
    return FinishOutput();
}

int RejectArgument(const char* what, const char* argument) {
    std::fprintf(stderr,
                 "tolvane: %s '%s'\n"
                 "Try 'tolvane --help' for more information.\n",
                 what, argument);
    return 2;
}

}  // namespace

std::optional<int> RunCommandLine(int argc, char** argv) {
    // Read left to right: --help and --version act where they stand, so a
    // mistake after them is not reported, one before them is.
    bool check = false;
    CheckModeOptions checkOptions;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (!optionsEnded && argument[0] == '-') {
            if (std::strcmp(argument, "--help") == 0) {
                return ShowUsage();
            }
            if (std::strcmp(argument, "--version") == 0) {
                return ShowVersion();
            }
            if (std::strcmp(argument, "--check") == 0) {
                check = true;
                continue;
            }
            if (std::strcmp(argument, "--verbose") == 0) {
                checkOptions.verbose = true;
                continue;
            }
            if (std::strcmp(argument, "--") == 0) {
                // No operands are accepted, so whatever follows is refused: "tolvane -- --check"
                // reports the unexpected argument '--check'.
                optionsEnded = true;
                continue;
            }
            return RejectArgument("unrecognized option", argument);
        }
        return RejectArgument("unexpected argument", argument);
    }
    // Waits for the end of the scan so that both orders of --check and --verbose run alike, and
    // "--check --help" prints the help without a pass.
    if (check) {
        return RunCheckMode(stdout, stderr, checkOptions);
    }
    // Not the same as 0: main ends the program on any held value, 0 included.
    return std::nullopt;
}
