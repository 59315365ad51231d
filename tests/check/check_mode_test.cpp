// SPDX-License-Identifier: MIT
// The headless one-pass mode: outcomes, exit codes, the settings file it
// saves, and the files it must refuse or survive.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/check/check_fixture.h"
#include "tests/support/as_nobody.h"

namespace {

using namespace std::string_literals;

const char kOwnSettings[] =
    "[Settings]\n"
    "UseSound=1\n"
    "TimerPeriod=2\n"
    "AlertSoundName=50% chime.wav\n"
    "DisableSWCheckUpdt=1\n";

class CheckOutcomeTest : public CheckModeTest {
protected:
    void SetUp() override {
        server.ServePage("/same", "<p>Opening hours: 9 to 5</p>\n");
        server.ServePage("/moved", "<h1>Timetable</h1><p>from May</p>\n");
        server.Serve("/broken", ScriptedReply().Reset());
        server.ServePage("/new", "<p>just added</p>\n");
        same = ChecksumOf("/same");
        server.ClearRequests();
        WriteIni(std::string(kOwnSettings) + Section(0, same, "Same", server.Url("/same")) +
                 Section(1, 12345, "Moved", server.Url("/moved")) +
                 Section(2, 777, "Broken", server.Url("/broken")) +
                 Section(3, kNewSlot, "New", server.Url("/new")));
    }
    std::string Line(const char* outcome, const char* name, const char* path) {
        return std::string(outcome) + "\t" + name + "\t" + server.Url(path) + "\n";
    }

    WatchSlot same = 0;
};

TEST_F(CheckOutcomeTest, OnePassPrintsEachEntryAndSavesTheNewBaselinesAsTheWindowDoes) {
    const Run run = RunCheck();

    EXPECT_EQ(run.exitCode, kCheckEntryChanged);
    EXPECT_EQ(run.out, Line("unchanged", "Same", "/same") + Line("changed", "Moved", "/moved") +
                           Line("failed", "Broken", "/broken") + Line("changed", "New", "/new"));
    EXPECT_EQ(run.err, "");
    for (const char* path : {"/same", "/moved", "/broken", "/new"}) {
        EXPECT_EQ(server.RequestCount(path), 1) << path;
    }
    // Keys written in place, the update switch kept, a failed entry's
    // baseline kept, and every free section written behind the entries.
    EXPECT_EQ(IniBytes(),
              std::string(kOwnSettings) + Section(0, same, "Same", server.Url("/same")) +
                  Section(1, ChecksumOf("/moved"), "Moved", server.Url("/moved")) +
                  Section(2, 777, "Broken", server.Url("/broken")) +
                  Section(3, ChecksumOf("/new"), "New", server.Url("/new")) + FreeSections(4));
}

TEST_F(CheckOutcomeTest, TheNextRunReportsOnlyWhatChangedSinceTheLastOne) {
    ASSERT_EQ(RunCheck().exitCode, kCheckEntryChanged);
    const std::string saved = IniBytes();

    Run run = RunCheck();
    EXPECT_EQ(run.exitCode, kCheckNothingChanged);
    EXPECT_EQ(run.out, Line("unchanged", "Same", "/same") + Line("unchanged", "Moved", "/moved") +
                           Line("failed", "Broken", "/broken") + Line("unchanged", "New", "/new"));
    EXPECT_EQ(IniBytes(), saved);

    server.ServePage("/same", "<p>Opening hours: 10 to 4</p>\n");
    run = RunCheck();
    EXPECT_EQ(run.exitCode, kCheckEntryChanged);
    EXPECT_EQ(run.out, Line("changed", "Same", "/same") + Line("unchanged", "Moved", "/moved") +
                           Line("failed", "Broken", "/broken") + Line("unchanged", "New", "/new"));
}

TEST_F(CheckOutcomeTest, AFileThatCannotBeSavedStillReportsButExitsTwo) {
    const std::string before = IniBytes();
    ASSERT_EQ(chmod(IniPath().c_str(), 0444), 0);

    const Run run = RunCheck();

    EXPECT_EQ(run.exitCode, kCheckCouldNotRun);
    EXPECT_NE(run.out.find(Line("changed", "Moved", "/moved")), std::string::npos);
    EXPECT_EQ(run.err, "tolvane: settings file " + IniPath() + " could not be saved\n");
    EXPECT_EQ(IniBytes(), before);
}

TEST_F(CheckOutcomeTest, OutputThatCannotBeWrittenExitsTwo) {
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    CaughtStream err;

    EXPECT_EQ(RunCheckMode(full, err.File()), kCheckCouldNotRun);
    std::fclose(full);
    EXPECT_EQ(err.Close(), "tolvane: write error on standard output\n");
}

TEST_F(CheckModeTest, WithoutASettingsFileNothingIsCheckedOrCreated) {
    struct Case {
        const char* what;
        bool directoryInItsPlace;
    };
    for (const Case& c : {Case{"no file", false}, Case{"a folder named Tolvane.ini", true}}) {
        SCOPED_TRACE(c.what);
        if (c.directoryInItsPlace) {
            std::filesystem::create_directory(IniPath());
        }
        const Run run = RunCheck();
        EXPECT_EQ(run.exitCode, kCheckCouldNotRun);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err,
                  "tolvane: ini file can't be opened !\n"
                  "tolvane: no settings file " +
                      IniPath() + "; nothing checked\n");
        // Nothing was left behind in the working directory.
        int entries = 0;
        for ([[maybe_unused]] const auto& entry :
             std::filesystem::directory_iterator(m_dir.Path())) {
            ++entries;
        }
        EXPECT_EQ(entries, c.directoryInItsPlace ? 1 : 0);
    }
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(CheckModeTest, AnUnreadableFileIsLeftAloneAndNothingIsChecked) {
    server.ServePage("/page", "<p>text</p>\n");
    WriteIni(Section(0, 1, "Page", server.Url("/page")));
    ASSERT_EQ(chmod(IniPath().c_str(), 0), 0);
    OpenToEveryone(m_dir.Path());

    // As a user who may not read the file (the superuser reads every file).
    const ChildRun run = RunAsNobody([] { return RunCheckMode(stdout, stderr); });

    EXPECT_EQ(run.exitCode, kCheckCouldNotRun);
    EXPECT_EQ(run.output,
              "tolvane: settings file " + IniPath() + " cannot be read; nothing checked\n");
    EXPECT_EQ(server.RequestCount("/page"), 0);
    chmod(IniPath().c_str(), 0644);
    EXPECT_EQ(IniBytes(), Section(0, 1, "Page", server.Url("/page")));
}

// A pipe, a device or a socket at the file's place is refused at once: the
// mode never waits for a writer that will not come.
TEST_F(CheckModeTest, ASpecialFileIsRefusedWithoutBlocking) {
    ASSERT_EQ(mkfifo(IniPath().c_str(), 0644), 0);
    const Run run = RunCheck();
    EXPECT_EQ(run.exitCode, kCheckCouldNotRun);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "tolvane: ini file can't be opened !\n"
              "tolvane: no settings file " +
                  IniPath() + "; nothing checked\n");
    struct stat info {};
    ASSERT_EQ(lstat(IniPath().c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "left in its place";
}

TEST_F(CheckModeTest, BrokenFilesAreCheckedForWhatTheyHoldAndLoseNothing) {
    server.ServePage("/page", "<p>text</p>\n");
    const std::string page = server.Url("/page");
    const std::string garbage =
        "\x7f"
        "ELF\x01\x02\x00 not a settings file\n=no key\n[unclosed\n"s;
    struct Case {
        const char* what;
        std::string file;
        int exitCode;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {"garbage only", garbage, kCheckNothingChanged, "",
         "tolvane: no entries to check in " + IniPath() + "\n"},
        // The address the fetcher refuses fails, keeps its baseline and stays.
        {"an entry behind garbage and a section that is not http://",
         garbage + Section(0, 5, "Old", "ftp://example.invalid/") + Section(1, 5, "Page", page),
         kCheckEntryChanged, "failed\tOld\tftp://example.invalid/\nchanged\tPage\t" + page + "\n",
         ""},
        {"an entry without a checksum and with CR LF line ends",
         "[UrltoWatch_0]\r\nURL=" + page + "\r\nName=Page\r\n", kCheckEntryChanged,
         "changed\tPage\t" + page + "\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteIni(c.file);
        const Run run = RunCheck();
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        const std::string saved = IniBytes();
        // The lines the program does not understand are kept as they were.
        if (c.file.starts_with(garbage)) {
            EXPECT_TRUE(saved.starts_with(garbage));
        }
        if (c.file.find("ftp://") != std::string::npos) {
            EXPECT_TRUE(
                saved.starts_with(garbage + Section(0, 5, "Old", "ftp://example.invalid/")));
        }
        EXPECT_NE(saved.find("[UrltoWatch_19]"), std::string::npos);
        // What the pass found is the baseline of the next run.
        if (c.exitCode == kCheckEntryChanged) {
            const Run again = RunCheck();
            EXPECT_EQ(again.exitCode, kCheckNothingChanged);
            EXPECT_EQ(again.out, c.out.substr(0, c.out.find("changed\tPage")) +
                                     "unchanged\tPage\t" + page + "\n");
        }
    }
}

// A long address is fetched as it stands and saved back whole.
TEST_F(CheckModeTest, ALongAddressIsFetchedAndSavedWhole) {
    const std::string path = "/" + std::string(2000, 'p');
    server.ServePage(path, "<p>long</p>\n");
    const std::string name(2048, 'n');
    WriteIni(Section(0, kNewSlot, name, server.Url(path)));

    const Run run = RunCheck();
    EXPECT_EQ(run.exitCode, kCheckEntryChanged);
    EXPECT_EQ(run.out, "changed\t" + name + "\t" + server.Url(path) + "\n");
    EXPECT_EQ(server.RequestCount(path), 1);
    EXPECT_EQ(IniBytes(), Section(0, ChecksumOf(path), name, server.Url(path)) +
                              "[Settings]\nUseSound=0\nTimerPeriod=0\nAlertSoundName=alert2.wav\n" +
                              FreeSections(1));
}

}  // namespace
