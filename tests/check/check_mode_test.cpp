// SPDX-License-Identifier: MIT
// The headless one-pass mode: outcomes, exit codes, the settings file it
// saves, and the files it must refuse or survive.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "engine/address_text.h"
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
    // The failed line carries the fetcher's reason as a fourth field.
    std::string FailedLine(const char* name, const char* path, const std::string& reason) {
        return std::string("failed\t") + name + "\t" + server.Url(path) + "\t" + reason + "\n";
    }
    // The reason on the failed line of run's output.
    static std::string Reason(const std::string& out) {
        const size_t line = out.find("failed\t");
        if (line == std::string::npos) {
            return "<no failed line>";
        }
        const size_t end = out.find('\n', line);
        const size_t field = out.rfind('\t', end);
        return out.substr(field + 1, end - field - 1);
    }
    // An entry's section as the run saves it.
    static std::string Flagged(const std::string& section) { return section + "Changed=1\n"; }

    WatchSlot same = 0;
};

TEST_F(CheckOutcomeTest, OnePassPrintsEachEntryAndSavesTheNewBaselinesAsTheWindowDoes) {
    const Run run = RunCheck();

    EXPECT_EQ(run.exitCode, kCheckEntryChanged);
    const std::string reason = Reason(run.out);
    EXPECT_TRUE(reason.starts_with("Error: (")) << reason;
    EXPECT_EQ(run.out, Line("unchanged", "Same", "/same") + Line("changed", "Moved", "/moved") +
                           FailedLine("Broken", "/broken", reason) +
                           Line("changed", "New", "/new"));
    // Only the failed entry's diagnostics, under its name.
    EXPECT_EQ(run.err, "Broken (" + server.Url("/broken") + "):\n  " + reason + "\n");
    for (const char* path : {"/same", "/moved", "/broken", "/new"}) {
        EXPECT_EQ(server.RequestCount(path), 1) << path;
    }
    // Keys written in place, the update switch kept, a failed entry's
    // baseline kept, the changes kept as unacknowledged, and every free
    // section written behind the entries.
    EXPECT_EQ(IniBytes(),
              std::string(kOwnSettings) + Section(0, same, "Same", server.Url("/same")) +
                  Flagged(Section(1, ChecksumOf("/moved"), "Moved", server.Url("/moved"))) +
                  Section(2, 777, "Broken", server.Url("/broken")) +
                  Flagged(Section(3, ChecksumOf("/new"), "New", server.Url("/new"))) +
                  FreeSections(4));
}

TEST_F(CheckOutcomeTest, EachChangeIsReportedOnceThenAsUnacknowledgedUntilMarked) {
    ASSERT_EQ(RunCheck().exitCode, kCheckEntryChanged);
    const std::string saved = IniBytes();
    server.ClearRequests();

    // The flagged entries are not fetched again and do not count as changes.
    Run run = RunCheck();
    EXPECT_EQ(run.exitCode, kCheckNothingChanged);
    const std::string reason = Reason(run.out);
    EXPECT_EQ(run.out,
              Line("unchanged", "Same", "/same") + Line("unacknowledged", "Moved", "/moved") +
                  FailedLine("Broken", "/broken", reason) + Line("unacknowledged", "New", "/new"));
    EXPECT_EQ(server.RequestCount("/moved") + server.RequestCount("/new"), 0);
    EXPECT_EQ(IniBytes(), saved);

    server.ServePage("/same", "<p>Opening hours: 10 to 4</p>\n");
    run = RunCheck();
    EXPECT_EQ(run.exitCode, kCheckEntryChanged);
    EXPECT_EQ(run.out,
              Line("changed", "Same", "/same") + Line("unacknowledged", "Moved", "/moved") +
                  FailedLine("Broken", "/broken", reason) + Line("unacknowledged", "New", "/new"));

    // Marked in the window: the key is gone and the entry is watched again.
    for (int slot : {0, 1, 3}) {
        std::string text = IniBytes();
        const std::string section = "[UrltoWatch_" + std::to_string(slot) + "]";
        const size_t key = text.find("Changed=1\n", text.find(section));
        ASSERT_NE(key, std::string::npos);
        WriteIni(text.erase(key, 10));
    }
    run = RunCheck();
    EXPECT_EQ(run.exitCode, kCheckNothingChanged);
    EXPECT_EQ(run.out, Line("unchanged", "Same", "/same") + Line("unchanged", "Moved", "/moved") +
                           FailedLine("Broken", "/broken", reason) +
                           Line("unchanged", "New", "/new"));
}

// With the modern-web switch a new entry's first page is its baseline,
// taken quietly: "new", no Changed key, no change to exit with; the next
// run compares with it. (Without the switch it is "changed", above.)
TEST_F(CheckOutcomeTest, UnderTheSwitchANewEntrysFirstPassIsQuiet) {
    WriteIni("[Settings]\nModernWeb=1\n" + Section(0, same, "Same", server.Url("/same")) +
             Section(3, kNewSlot, "New", server.Url("/new")));
    Run run = RunCheck();
    EXPECT_EQ(run.exitCode, kCheckNothingChanged) << run.err;
    EXPECT_EQ(run.out, Line("unchanged", "Same", "/same") + Line("new", "New", "/new"));
    EXPECT_EQ(IniBytes().find("Changed=1"), std::string::npos) << IniBytes();
    EXPECT_NE(IniBytes().find("TextHash="), std::string::npos) << IniBytes();

    server.ServePage("/new", "<p>added, then changed</p>\n");
    run = RunCheck();
    EXPECT_EQ(run.exitCode, kCheckEntryChanged);
    EXPECT_EQ(run.out, Line("unchanged", "Same", "/same") + Line("changed", "New", "/new"));
}

TEST_F(CheckOutcomeTest, StandardErrorHoldsOnlyWhatFailedUnlessVerbose) {
    struct Case {
        const char* what;
        bool verbose;
        bool withBroken;
    };
    for (const Case& c :
         {Case{"quiet, nothing failed", false, false}, Case{"quiet, one failed", false, true},
          Case{"verbose, nothing failed", true, false}, Case{"verbose, one failed", true, true}}) {
        SCOPED_TRACE(c.what);
        WriteIni(Section(0, same, "Same", server.Url("/same")) +
                 (c.withBroken ? Section(1, 777, "Broken", server.Url("/broken")) : ""));
        CaughtStream out;
        CaughtStream err;
        const int exitCode = RunCheckMode(out.File(), err.File(), CheckModeOptions{c.verbose});
        const std::string outText = out.Close();
        const std::string errText = err.Close();
        EXPECT_EQ(exitCode, kCheckNothingChanged);
        const std::string reason = Reason(outText);
        std::string expected;
        if (c.verbose) {
            // Every line of every fetch, as the fetcher writes them.
            expected = "Status Code is 200\n";
            if (c.withBroken) {
                expected += reason + "\n";
            }
        } else if (c.withBroken) {
            expected = "Broken (" + server.Url("/broken") + "):\n  " + reason + "\n";
        }
        EXPECT_EQ(errText, expected);
    }
}

TEST_F(CheckModeTest, APasswordInAnAddressIsNeverShown) {
    server.ServePage("/page", "<p>text</p>\n");
    const std::string secretUrl = "http://reader:s3cret@127.0.0.1:1/page";
    WriteIni(Section(0, 5, "Private", secretUrl));
    const Run run = RunCheck();
    EXPECT_EQ(run.out.find("s3cret"), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find("s3cret"), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.starts_with("failed\tPrivate\thttp://reader:***@127.0.0.1:1/page\t"))
        << run.out;
    EXPECT_NE(run.err.find("Private (http://reader:***@127.0.0.1:1/page):\n"), std::string::npos)
        << run.err;
    // The file keeps the address as the user wrote it.
    EXPECT_NE(IniBytes().find(secretUrl), std::string::npos);
}

TEST_F(CheckOutcomeTest, AFileThatCannotBeSavedStillReportsButExitsTwo) {
    const std::string before = IniBytes();
    ASSERT_EQ(chmod(IniPath().c_str(), 0444), 0);

    const Run run = RunCheck();

    EXPECT_EQ(run.exitCode, kCheckCouldNotRun);
    EXPECT_NE(run.out.find(Line("changed", "Moved", "/moved")), std::string::npos);
    EXPECT_TRUE(
        run.err.ends_with("\ntolvane: settings file " + IniPath() + " could not be saved\n"))
        << run.err;
    EXPECT_EQ(IniBytes(), before);
}

TEST_F(CheckOutcomeTest, OutputThatCannotBeWrittenExitsTwo) {
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    CaughtStream err;

    const std::string before = IniBytes();

    EXPECT_EQ(RunCheckMode(full, err.File()), kCheckCouldNotRun);
    std::fclose(full);
    EXPECT_EQ(err.Close(), "tolvane: write error on standard output\n");
    // Nothing was committed: the next run reports the same changes.
    EXPECT_EQ(IniBytes(), before);
    const Run run = RunCheck();
    EXPECT_EQ(run.exitCode, kCheckEntryChanged);
    EXPECT_NE(run.out.find(Line("changed", "Moved", "/moved")), std::string::npos);
}

// Without a settings file, or with a folder or a pipe in its place, nothing
// is checked and nothing is created; a folder or a pipe is named as not a
// regular file and refused at once, the mode never waits for a writer that
// will not come.
TEST_F(CheckModeTest, WithoutASettingsFileNothingIsCheckedOrCreated) {
    enum class InItsPlace { Nothing, Folder, Pipe };
    struct Case {
        const char* what;
        InItsPlace inItsPlace;
    };
    for (const Case& c : {Case{"no file", InItsPlace::Nothing},
                          Case{"a folder named Tolvane.ini", InItsPlace::Folder},
                          Case{"a pipe named Tolvane.ini", InItsPlace::Pipe}}) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(IniPath());
        if (c.inItsPlace == InItsPlace::Folder) {
            std::filesystem::create_directory(IniPath());
        } else if (c.inItsPlace == InItsPlace::Pipe) {
            ASSERT_EQ(mkfifo(IniPath().c_str(), 0644), 0);
        }
        const Run run = RunCheck();
        EXPECT_EQ(run.exitCode, kCheckCouldNotRun);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err,
                  "tolvane: ini file can't be opened !\n"
                  "tolvane: " +
                      std::string(c.inItsPlace == InItsPlace::Nothing
                                      ? "no settings file " + IniPath()
                                      : "settings file " + IniPath() + " is not a regular file") +
                      "; nothing checked\n");
        // Nothing was left behind in the working directory but what was
        // there, in its place.
        int entries = 0;
        for ([[maybe_unused]] const auto& entry :
             std::filesystem::directory_iterator(m_dir.Path())) {
            ++entries;
        }
        EXPECT_EQ(entries, c.inItsPlace == InItsPlace::Nothing ? 0 : 1);
        if (c.inItsPlace == InItsPlace::Pipe) {
            struct stat info {};
            ASSERT_EQ(lstat(IniPath().c_str(), &info), 0);
            EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "left in its place";
        }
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
         kCheckEntryChanged,
         "failed\tOld\tftp://example.invalid/\tError: can only use URLs beginning with http://\n"
         "changed\tPage\t" +
             page + "\n",
         "Old (ftp://example.invalid/):\n  Error: can only use URLs beginning with http://\n"},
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
        // What the pass found waits for the user; the next run does not fetch it.
        if (c.exitCode == kCheckEntryChanged) {
            const Run again = RunCheck();
            EXPECT_EQ(again.exitCode, kCheckNothingChanged);
            EXPECT_EQ(again.out, c.out.substr(0, c.out.find("changed\tPage")) +
                                     "unacknowledged\tPage\t" + page + "\n");
        }
    }
}

TEST(HidePasswordTest, OnlyThePasswordOfTheAuthorityIsReplaced) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://user:secret@host/", "http://user:***@host/"},
        {"http://user:p@ss@host:8080/a", "http://user:***@host:8080/a"},
        {"http://user:@host/", "http://user:***@host/"},
        {"http://user@host/", "http://user@host/"},
        {"http://host:80/path?mail=a:b@c", "http://host:80/path?mail=a:b@c"},
        {"http://host/a@b:c", "http://host/a@b:c"},
        {"HTTP://U:P@HOST", "HTTP://U:***@HOST"},
        {"not an address", "not an address"},
        {"", ""},
    };
    for (const auto& [address, shown] : cases) {
        EXPECT_EQ(HidePassword(address), shown) << address;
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
    EXPECT_EQ(IniBytes(), Section(0, ChecksumOf(path), name, server.Url(path)) + "Changed=1\n" +
                              "[Settings]\nUseSound=0\nTimerPeriod=0\nAlertSoundName=alert2.wav\n" +
                              FreeSections(1));
}

// The modern-web switch of the settings file holds for the headless pass
// too: a page with 300 KB of text fits only with it on, and an https entry
// is fetched only with it on (each old baseline taken again quietly, the
// file having no text hashes yet).
TEST_F(CheckModeTest, TheModernWebSwitchHoldsForTheHeadlessPass) {
    std::string large;
    for (int i = 0; i < 3000; ++i) {
        large += "<p>" + std::string(100, 'x') + "</p>\n";
    }
    server.ServePage("/large", large);
    const TestCertificates certificates;
    setenv("CURL_CA_BUNDLE", certificates.CaFile().c_str(), 1);
    LoopbackHttpServer secure(certificates.Trusted());
    secure.ServePage("/small", "<p>secure</p>\n");
    for (const bool modernWeb : {true, false}) {
        SCOPED_TRACE(modernWeb);
        secure.ClearRequests();
        const std::string settings =
            std::string("[Settings]\n") + (modernWeb ? "ModernWeb=1\n" : "");
        WriteIni(settings + Section(0, 1, "Large", server.Url("/large")) +
                 Section(1, 1, "Secure", secure.Url("/small")));
        const Run run = RunCheck();
        // With the switch the old baselines are taken quietly: "unchanged".
        const std::string outcome = modernWeb ? "unchanged" : "failed";
        EXPECT_EQ(run.out.rfind(outcome + "\tLarge\t" + server.Url("/large"), 0), 0u) << run.out;
        EXPECT_NE(run.out.find(outcome + "\tSecure\t" + secure.Url("/small")), std::string::npos)
            << run.out;
        EXPECT_EQ(secure.RequestCount("/small"), modernWeb ? 1 : 0);
        EXPECT_EQ(IniBytes().find("ModernWeb=1\n") != std::string::npos, modernWeb);
    }
    unsetenv("CURL_CA_BUNDLE");
}

// The entries' rules hold for the headless pass: only what they watch
// counts, and rules that fail make their entry fail with the reason; the
// rules are saved back as they were.
TEST_F(CheckModeTest, TheRulesHoldForTheHeadlessPass) {
    const auto shop = [](int visitors) {
        return "<div id=\"p\"><span class=\"price\">12 EUR</span></div><p>" +
               std::to_string(visitors) + " visitors</p>";
    };
    server.ServePage("/shop", shop(1));
    const std::string url = server.Url("/shop");
    WriteIni("[Settings]\nModernWeb=1\n" + Section(0, kNewSlot, "Shop", url) +
             "WatchOnly=#p .price\n" + Section(1, kNewSlot, "Gone", url) + "WatchOnly=#gone\n" +
             Section(2, kNewSlot, "Broken", url) + "IgnoreLines=(\n");
    Run run = RunCheck();
    EXPECT_EQ(run.out.find("new\tShop\t" + url + "\n"), 0u) << run.out;
    EXPECT_NE(run.out.find("failed\tGone\t" + url + "\tError: nothing on the page matches #gone\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("failed\tBroken\t" + url + "\tError: the rule IgnoreLines=( is not"),
              std::string::npos)
        << run.out;
    std::string saved = IniBytes();
    for (const char* rule :
         {"\nWatchOnly=#p .price\n", "\nWatchOnly=#gone\n", "\nIgnoreLines=(\n"}) {
        EXPECT_NE(saved.find(rule), std::string::npos) << rule;
    }

    // The entry sees the counter no more.
    server.ServePage("/shop", shop(2));
    run = RunCheck();
    EXPECT_EQ(run.out.find("unchanged\tShop\t" + url + "\n"), 0u) << run.out;
}

}  // namespace
