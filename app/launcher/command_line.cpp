// SPDX-License-Identifier: MIT
#include "app/launcher/command_line.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "check/check_mode.h"
#include "check/text_mode.h"
#include "engine/settings_folder.h"
#include "platform/settings_folder.h"
#include "platform/version.h"

namespace {

const char kUsage[] =
    "Usage: tolvane [OPTION]...\n"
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
    "      --diff     with --check, after each changed line what changed: a unified\n"
    "                 diff of the page's text (3 lines of context) from the text\n"
    "                 kept at its last check, each of its lines after a tab\n"
    "      --text NAME\n"
    "                 print the text the entry NAME (its name, or its number from 1\n"
    "                 in list order) would be watched by now: its page fetched as a\n"
    "                 check pass would, with its rules, a line of text per line;\n"
    "                 standard error gets how many elements each rule matched and\n"
    "                 the line count; nothing is saved, exit 0 when the text was\n"
    "                 read, 2 with the reason when it could not be\n"
    "      --settings-folder DIR\n"
    "                 keep Tolvane.ini in DIR instead of the working directory\n"
    "      --desktop  keep Tolvane.ini in $XDG_CONFIG_HOME/tolvane (by default\n"
    "                 ~/.config/tolvane), as the desktop launcher does; an old\n"
    "                 ~/Tolvane.ini is moved there\n"
    "      --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "The list and the settings are kept in Tolvane.ini in the working directory\n"
    "unless an option names another folder. One window runs per folder: a second\n"
    "start brings the first window to the front.\n";

// A text for standard output that did not reach it (a closed pipe, a full
// disk) is a failure, not a success.
int FinishOutput() {
    // Text can wait in the buffer until the flush, so the error flag alone could still look clear
    // here; ferror is asked as well for a write that failed earlier.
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

// The result is the exit code itself, so the scan stops at the first mistake by returning this
// call.
int RejectArgument(const char* what, const char* argument) {
    std::fprintf(stderr,
                 "tolvane: %s '%s'\n"
                 "Try 'tolvane --help' for more information.\n",
                 what, argument);
    return 2;
}

// The folder is only shown, never opened, so a caller without a real path can pass a description
// such as "$XDG_CONFIG_HOME/tolvane".
int RejectFolder(const std::string& folder, const std::string& problem) {
    std::fprintf(stderr, "tolvane: settings folder %s: %s\n", folder.c_str(), problem.c_str());
    return 2;
}

// The folder named by --settings-folder: it must exist. Kept absolute, so
// that it names the same folder whatever the process does later.
std::optional<int> UseNamedFolder(const std::string& named, WindowStart& start) {
    std::error_code error;
    // The overload with an error code makes a missing or unreachable path come back as false
    // instead of an exception. An empty name, from "--settings-folder=", is refused here too.
    if (!std::filesystem::is_directory(named, error)) {
        return RejectFolder(named, "not an existing folder");
    }
    // Given "conf/../data" while working in /srv, this stores "/srv/data".
    start.settingsFolder = std::filesystem::absolute(named, error).lexically_normal().string();
    return std::nullopt;
}

// The desktop's configuration folder, made when missing. A settings file
// that earlier versions left in the home folder moves there.
std::optional<int> UseDesktopFolder(WindowStart& start) {
    const std::string folder = DesktopSettingsFolder();
    if (folder.empty()) {
        return RejectFolder("$XDG_CONFIG_HOME/tolvane", "no home folder is known");
    }
    std::string problem;
    // The folder has to exist before MoveHomeSettingsFile is given it as the destination, and a
    // failure here ends the run before the old file is touched.
    if (!MakePrivateFolder(folder, problem)) {
        return RejectFolder(folder, problem);
    }
    start.settingsFolder = folder;
    const SettingsMove move = MoveHomeSettingsFile(folder);
    // A notice does not stop the run. It goes to standard error for a terminal or cron, and into
    // start for a window opened from the desktop, where standard error may go unseen.
    if (!move.notice.empty()) {
        std::fprintf(stderr, "tolvane: %s\n", move.notice.c_str());
        start.notice = move.notice;
    }
    return std::nullopt;
}

}  // namespace

// Works in four stages: scan the arguments, refuse options that exclude each other, settle
// start.settingsFolder, then run a mode or let the window open. Nothing on disk is touched before
// the third stage, so a rejected command line leaves no folder behind. raiseSocket and refusal are
// left alone; ClaimSettingsFolder sets them later.
std::optional<int> RunCommandLine(int argc, char** argv, WindowStart& start) {
    // Read left to right: --help and --version act where they stand, so a
    // mistake after them is not reported, one before them is.
    bool check = false;
    CheckModeOptions checkOptions;
    // Null means the option was not given, which keeps it apart from an empty name. Like
    // namedFolder, it points into argv and owns nothing.
    const char* textEntry = nullptr;
    bool optionsEnded = false;
    const char* namedFolder = nullptr;
    bool desktop = false;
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
            if (std::strcmp(argument, "--text") == 0) {
                if (i + 1 >= argc) {
                    return RejectArgument("option requires an argument", argument);
                }
                // The next argument is taken whatever it looks like, so "--text --check" asks for
                // an entry called "--check". The increment keeps the loop from reading it again as
                // an option, and a repeated --text replaces the earlier name.
                textEntry = argv[++i];
                continue;
            }
            if (std::strncmp(argument, "--text=", 7) == 0) {
                // 7 is the length of "--text=", so "--text=News" leaves "News". A bare "--text="
                // leaves an empty name that is not null and still selects the text run.
                textEntry = argument + 7;
                continue;
            }
            if (std::strcmp(argument, "--settings-folder") == 0) {
                if (i + 1 >= argc) {
                    return RejectArgument("option requires an argument", argument);
                }
                namedFolder = argv[++i];
                continue;
            }
            if (std::strncmp(argument, "--settings-folder=", 18) == 0) {
                // 18 is the length of "--settings-folder=", the equals sign included.
                namedFolder = argument + 18;
                continue;
            }
            if (std::strcmp(argument, "--desktop") == 0) {
                desktop = true;
                continue;
            }
            if (std::strcmp(argument, "--verbose") == 0) {
                checkOptions.verbose = true;
                continue;
            }
            if (std::strcmp(argument, "--diff") == 0) {
                // Like verbose, this is only stored; it is read when --check is also given, in
                // either order.
                checkOptions.diff = true;
                continue;
            }
            if (std::strcmp(argument, "--") == 0) {
                optionsEnded = true;
                continue;
            }
            return RejectArgument("unrecognized option", argument);
        }
        return RejectArgument("unexpected argument", argument);
    }
    // Tested after the scan so that the order of the two options does not matter, and before
    // either folder is used.
    if (namedFolder != nullptr && desktop) {
        std::fputs(
            "tolvane: --settings-folder and --desktop name different folders; give one\n"
            "Try 'tolvane --help' for more information.\n",
            stderr);
        return 2;
    }
    if (textEntry != nullptr && check) {
        std::fputs(
            "tolvane: --text and --check are different runs; give one\n"
            "Try 'tolvane --help' for more information.\n",
            stderr);
        return 2;
    }
    if (namedFolder != nullptr) {
        // The condition asks whether a code is held, not whether it is nonzero; an empty result
        // means start now names the folder.
        if (const std::optional<int> failed = UseNamedFolder(namedFolder, start)) {
            return failed;
        }
    } else if (desktop && textEntry != nullptr) {
        // --text only reads: the folder is neither made nor filled.
        start.settingsFolder = DesktopSettingsFolder();
        // An empty settingsFolder stands for the working directory, so going on would read a
        // different list from the one --desktop asked for.
        if (start.settingsFolder.empty()) {
            return RejectFolder("$XDG_CONFIG_HOME/tolvane", "no home folder is known");
        }
    } else if (desktop) {
        if (const std::optional<int> failed = UseDesktopFolder(start)) {
            return failed;
        }
    }
    if (textEntry != nullptr) {
        const int exitCode = RunTextMode(stdout, stderr, {textEntry, start.settingsFolder});
        // A failure of the text run keeps its own code. After a 0 the output is still flushed, so
        // a full disk turns the result into 2.
        return exitCode != 0 ? exitCode : FinishOutput();
    }
    if (check) {
        // Copied only now because the folder is not settled until the scan and the folder stage
        // are over; left empty, it means the working directory.
        checkOptions.settingsFolder = start.settingsFolder;
        return RunCheckMode(stdout, stderr, checkOptions);
    }
    if (desktop) {
        // The launcher's first start on this machine opens to an empty list.
        // Where the file cannot be made the window says so as always.
        std::string problem;
        // Reached only for a window start, so --desktop with --check or --text does not make this
        // file. It must stay after UseDesktopFolder, which gives a list in the home folder its
        // chance to move in first. A failure costs a line on standard error and the window opens
        // anyway.
        if (!MakeEmptySettingsFile(start.settingsFolder, problem)) {
            std::fprintf(stderr, "tolvane: cannot make %s: %s\n",
                         SettingsFilePath(start.settingsFolder).c_str(), problem.c_str());
        }
    }
    // No value tells main to go on to ClaimSettingsFolder and RunWindow with what start now holds;
    // a 0 would end the program as a success.
    return std::nullopt;
}
