// The headless one-pass mode: outcomes, exit codes, the settings file it
// saves, and the files it must refuse or survive.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/check/check_fixture.h"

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
    if (geteuid() == 0) {
        GTEST_SKIP() << "the superuser reads every file";
    }
    server.ServePage("/page", "<p>text</p>\n");
    WriteIni(Section(0, 1, "Page", server.Url("/page")));
    ASSERT_EQ(chmod(IniPath().c_str(), 0), 0);

    const Run run = RunCheck();
    chmod(IniPath().c_str(), 0644);

    EXPECT_EQ(run.exitCode, kCheckCouldNotRun);
    EXPECT_EQ(run.err,
              "tolvane: settings file " + IniPath() + " cannot be read; nothing checked\n");
    EXPECT_EQ(server.RequestCount("/page"), 0);
    EXPECT_EQ(IniBytes(), Section(0, 1, "Page", server.Url("/page")));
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
        {"an entry behind garbage and a section that is not http://",
         garbage + Section(0, 5, "Old", "ftp://example.invalid/") + Section(1, 5, "Page", page),
         kCheckEntryChanged, "changed\tPage\t" + page + "\n", ""},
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
        EXPECT_NE(saved.find("[UrltoWatch_19]"), std::string::npos);
        // What the pass found is the baseline of the next run.
        if (c.exitCode == kCheckEntryChanged) {
            const Run again = RunCheck();
            EXPECT_EQ(again.exitCode, kCheckNothingChanged);
            EXPECT_EQ(again.out, "unchanged\tPage\t" + page + "\n");
        }
    }
}

// The modern-web switch of the settings file holds for the headless pass
// too: https entries are checked and a page with 300 KB of text fits.
TEST_F(CheckModeTest, TheModernWebSwitchHoldsForTheHeadlessPass) {
    std::string large;
    for (int i = 0; i < 3000; ++i) {
        large += "<p>" + std::string(100, 'x') + "</p>\n";
    }
    server.ServePage("/large", large);
    const std::string https = "https://127.0.0.1:" + std::to_string(server.Port()) + "/large";
    for (const bool modernWeb : {true, false}) {
        SCOPED_TRACE(modernWeb);
        const std::string settings =
            std::string("[Settings]\n") + (modernWeb ? "ModernWeb=1\n" : "");
        WriteIni(settings + Section(0, 1, "Large", server.Url("/large")) +
                 Section(1, 1, "Secure", https));
        const Run run = RunCheck();
        const std::string largeLine = "\tLarge\t" + server.Url("/large") + "\n";
        if (modernWeb) {
            EXPECT_EQ(run.out, "changed" + largeLine + "failed\tSecure\t" + https + "\n");
            EXPECT_NE(IniBytes().find("ModernWeb=1\n"), std::string::npos);
        } else {
            EXPECT_EQ(run.out, "failed" + largeLine);
            EXPECT_EQ(IniBytes().find("ModernWeb"), std::string::npos);
        }
    }
}

}  // namespace
