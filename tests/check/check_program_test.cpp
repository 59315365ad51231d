// SPDX-License-Identifier: MIT
// The built program's --check: the mode is reached from the command line and
// runs with no display at all.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string_view>

#include "platform/settings_lock.h"
#include "tests/check/check_fixture.h"
#include "tests/check/program_run.h"
#include "tests/support/hostile_headers.h"

namespace {

// Runs "tolvane --check" (and --verbose) in folder; extra: variables added
// to the child's environment.
ProgramRun RunProgram(const std::filesystem::path& folder, bool verbose = false,
                      std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments = {"--check"};
    if (verbose) {
        arguments.emplace_back("--verbose");
    }
    return RunTolvane(folder, std::move(arguments), std::move(extra));
}

TEST_F(CheckModeTest, TheProgramRunsThePassWithoutADisplay) {
    ProgramRun run = RunProgram(m_dir.Path());
    EXPECT_EQ(run.exitCode, kCheckCouldNotRun);
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(std::filesystem::exists(IniPath()));

    server.ServePage("/page", "<p>text</p>\n");
    WriteIni(Section(0, kNewSlot, "Page", server.Url("/page")));
    run = RunProgram(m_dir.Path());
    EXPECT_EQ(run.exitCode, kCheckEntryChanged);
    EXPECT_EQ(run.out, "changed\tPage\t" + server.Url("/page") + "\n");
    EXPECT_EQ(run.err, "") << "nothing failed";

    // The settings are not rewritten in between: the same page is no new change, but the entry is
    // still listed as unacknowledged.
    run = RunProgram(m_dir.Path());
    EXPECT_EQ(run.exitCode, kCheckNothingChanged);
    EXPECT_EQ(run.out, "unacknowledged\tPage\t" + server.Url("/page") + "\n");
    EXPECT_EQ(run.err, "");
}

// The loader's record (LD_DEBUG=files, on standard error) of what a run
// opened: the design mode, rules and all, opens no HTML parser, regular
// expressions or Unicode library; the modern web opens them with the
// page-text library, and its page text is made.
TEST_F(CheckModeTest, OnlyTheModernWebOpensThePageTextLibrary) {
    server.ServePage("/page", "<p>text</p><p>more</p>\n");
    const std::string entry = Section(0, kNewSlot, "Page", server.Url("/page")) + "WatchOnly=p\n";
    const auto opened = [](const std::string& loaderRecord, const char* name) {
        return loaderRecord.find(std::string("file=") + name) != std::string::npos ||
               loaderRecord.find(std::string("/") + name) != std::string::npos;
    };
    const char* const parsers[] = {"libtolvane-pagetext.so", "libxml2.so", "libpcre2-8.so",
                                   "libicuuc.so"};

    WriteIni("[Settings]\nModernWeb=0\n" + entry);
    ProgramRun run = RunProgram(m_dir.Path(), false, {"LD_DEBUG=files"});
    EXPECT_EQ(run.exitCode, kCheckEntryChanged) << run.err;
    ASSERT_TRUE(opened(run.err, "libtolvane-core.so")) << "no loader record:\n" << run.err;
    for (const char* name : parsers) {
        EXPECT_FALSE(opened(run.err, name)) << name << " opened in the design mode";
    }

    WriteIni("[Settings]\nModernWeb=1\n" + entry);
    run = RunProgram(m_dir.Path(), false, {"LD_DEBUG=files"});
    // A new entry's first modern page is its baseline, taken quietly.
    EXPECT_EQ(run.exitCode, kCheckNothingChanged) << run.err;
    EXPECT_EQ(run.out, "new\tPage\t" + server.Url("/page") + "\n");
    for (const char* name : {"libtolvane-pagetext.so", "libxml2.so"}) {
        EXPECT_TRUE(opened(run.err, name)) << name << " not opened for the modern web";
    }
    EXPECT_EQ(run.err.find("Error"), std::string::npos) << run.err;
}

TEST_F(CheckModeTest, TheProgramIsQuietOnStandardErrorUnlessVerboseOrSomethingFailed) {
    server.ServePage("/page", "<p>text</p>\n");
    server.Serve("/broken", ScriptedReply().Reset());
    const std::string good = Section(0, ChecksumOf("/page"), "Page", server.Url("/page"));
    WriteIni(good);
    EXPECT_EQ(RunProgram(m_dir.Path()).err, "");
    EXPECT_EQ(RunProgram(m_dir.Path(), /*verbose=*/true).err, "Status Code is 200\n");

    // The failing entry leaves the exit status at "nothing changed"; the failure shows only on
    // standard error.
    WriteIni(good + Section(1, 9, "Broken", server.Url("/broken")));
    const ProgramRun run = RunProgram(m_dir.Path());
    EXPECT_EQ(run.exitCode, kCheckNothingChanged);
    EXPECT_TRUE(run.err.starts_with("Broken (" + server.Url("/broken") + "):\n  Error: ("))
        << run.err;
    EXPECT_EQ(run.err.find("Status Code is 200"), std::string::npos) << run.err;
}

// An ordinary page, then every hostile answer, then a redirect to a folded
// one: whatever a server sends, the run prints one line per entry and ends
// with its own exit status, with the modern-web switch off and on, at every
// run. So does a list of that redirect alone.
TEST_F(CheckModeTest, HostileHeadersNeverEndTheRunEarly) {
    server.ServePage("/page", "<p>text</p>\n");
    std::vector<std::string> urls = {server.Url("/page")};
    const std::vector<HostileAnswer> answers = HostileAnswers();
    for (std::size_t i = 0; i < answers.size(); ++i) {
        const std::string path = "/hostile" + std::to_string(i);
        server.Serve(path, ScriptedReply::Raw(answers[i].bytes));
        urls.push_back(server.Url(path));
    }
    server.Serve("/moved",
                 ScriptedReply::Page("", 302, "Location: " + server.Url("/hostile0") + "\r\n"));
    const std::string redirect = server.Url("/moved");
    const std::vector<std::string> lists[] = {
        [&] {
            std::vector<std::string> all = urls;
            all.push_back(redirect);
            return all;
        }(),
        {redirect},
    };
    for (const char* mode : {"ModernWeb=0", "ModernWeb=1"}) {
        for (const std::vector<std::string>& list : lists) {
            std::string ini = std::string("[Settings]\n") + mode + "\n";
            for (std::size_t slot = 0; slot < list.size(); ++slot) {
                ini += Section(static_cast<int>(slot), kNewSlot, "e" + std::to_string(slot),
                               list[slot]);
            }
            for (int run = 0; run < 3; ++run) {
                SCOPED_TRACE(std::string(mode) + ", " + std::to_string(list.size()) +
                             " entries, run " + std::to_string(run));
                WriteIni(ini);
                const ProgramRun result = RunProgram(m_dir.Path());
                EXPECT_TRUE(result.exitCode == kCheckNothingChanged ||
                            result.exitCode == kCheckEntryChanged ||
                            result.exitCode == kCheckCouldNotRun)
                    << result.exitCode << "\n"
                    << result.err;
                EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'),
                          static_cast<long>(list.size()))
                    << result.out;
                // "outcome<TAB>name<TAB>address", and for a failure the reason.
                for (const std::string& url : list) {
                    const std::size_t at = result.out.find("\t" + url);
                    ASSERT_NE(at, std::string::npos) << url;
                    const char after = result.out[at + 1 + url.size()];
                    EXPECT_TRUE(after == '\t' || after == '\n') << url;
                }
            }
        }
    }
}

// A second run on a folder that a first run holds waits for it, then runs.
TEST_F(CheckModeTest, ASecondRunWaitsForTheFirstToEnd) {
    server.ServePage("/page", "<p>text</p>\n");
    WriteIni(Section(0, kNewSlot, "Page", server.Url("/page")));
    CSettingsLock first;
    // The test process plays the first run itself and holds the lock before the fork, so the child
    // finds it taken.
    ASSERT_TRUE(first.TryTake(m_dir.Path().string(), CheckHolderText()));

    const std::string outPath = m_dir.Path().string() + ".out";
    int errPipe[2];
    ASSERT_EQ(pipe(errPipe), 0);
    char program[] = TOLVANE_PROGRAM;
    char option[] = "--check";
    char* arguments[] = {program, option, nullptr};
    const pid_t child = fork();
    if (child == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(errPipe[1], STDERR_FILENO) < 0 ||
            chdir(m_dir.Path().c_str()) != 0) {
            _exit(127);
        }
        alarm(60);
        execv(program, arguments);
        _exit(127);
    }
    ASSERT_GT(child, 0);
    // With this write end left open in the parent, read would never report end of file and the
    // second loop below would not end.
    close(errPipe[1]);
    // The child says that it waits; only then does the first run end.
    std::string err;
    char buffer[256];
    ssize_t count = 0;
    // The word may arrive split over two reads, so the whole text so far is searched. A child that
    // ends early makes read return 0.
    while (err.find("waiting") == std::string::npos &&
           (count = read(errPipe[0], buffer, sizeof buffer)) > 0) {
        err.append(buffer, static_cast<size_t>(count));
    }
    EXPECT_NE(err.find("waiting for another check run on " + IniPath()), std::string::npos) << err;
    first.Release();
    while ((count = read(errPipe[0], buffer, sizeof buffer)) > 0) {
        err.append(buffer, static_cast<size_t>(count));
    }
    close(errPipe[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kCheckEntryChanged) << err;
    EXPECT_EQ(TempDir::Read(outPath), "changed\tPage\t" + server.Url("/page") + "\n");
    std::filesystem::remove(outPath);
}

}  // namespace
