// SPDX-License-Identifier: MIT
// "tolvane --check --diff": after each changed line the unified diff of the
// entry's text from its last check, each line after a tab; without --diff
// the lines alone, as ever.
#include <regex>

#include "tests/check/check_fixture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/utf16_bytes.h"

namespace {

class CheckDiffTest : public CheckModeTest {
protected:
    Run RunWith(bool diff) {
        CaughtStream out;
        CaughtStream err;
        CheckModeOptions options;
        options.diff = diff;
        const int exitCode = RunCheckMode(out.File(), err.File(), options);
        return {exitCode, out.Close(), err.Close()};
    }
    // The change a run found acknowledged, as the window's "Mark URL checked"
    // would leave the file: the next run checks the entry again.
    void Acknowledge() {
        std::string ini = IniBytes();
        for (std::size_t at; (at = ini.find("Changed=1\n")) != std::string::npos;) {
            ini.erase(at, 10);
        }
        WriteIni(ini);
    }
    // Takes the baseline of page's first text, then serves the second and
    // runs again. With the modern-web switch the first run takes the text's
    // hash beside the old checksum quietly.
    Run ChangeAndCheck(LoopbackHttpServer& on, const std::string& url, const std::string& first,
                       const std::string& second, const std::string& settings = "",
                       int firstExit = kCheckEntryChanged) {
        on.ServePage("/page", first);
        WriteIni(settings + Section(0, 1, "Page", url));
        EXPECT_EQ(RunWith(true).exitCode, firstExit);
        Acknowledge();
        on.ServePage("/page", second);
        return RunWith(true);
    }
    // The output with every header time written as <time>.
    static std::string WithoutTimes(const std::string& text) {
        static const std::regex time(R"(\t\d{4}-\d\d-\d\d \d\d:\d\d:\d\d [+-]\d{4}\n)");
        return std::regex_replace(text, time, "\t<time>\n");
    }

    TempDir m_state;
    ScopedEnv m_stateHome{"XDG_STATE_HOME", m_state.Path().string()};
};

TEST_F(CheckDiffTest, ChangedLineIsFollowedByItsDiffInTheDesignFilter) {
    struct Case {
        const char* what;
        std::string first;
        std::string second;
        std::string hunk;
    };
    const Case cases[] = {
        {"a line added", "<p>one</p>\n<p>two</p>\n", "<p>one</p>\n<p>new</p>\n<p>two</p>\n",
         "\t@@ -1,2 +1,3 @@\n\t one\n\t+new\n\t two\n"},
        {"a line removed", "one\ntwo\nthree\n", "one\nthree\n",
         "\t@@ -1,3 +1,2 @@\n\t one\n\t-two\n\t three\n"},
        {"a line changed", "<b>Price</b>: 10\n", "<b>Price</b>: 12\n",
         "\t@@ -1 +1 @@\n\t-Price: 10\n\t+Price: 12\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string url = server.Url("/page");
        const Run run = ChangeAndCheck(server, url, c.first, c.second);
        EXPECT_EQ(run.exitCode, kCheckEntryChanged);
        EXPECT_EQ(WithoutTimes(run.out), "changed\tPage\t" + url + "\n\t--- " + url +
                                             "\t<time>\n\t+++ " + url + "\t<time>\n" + c.hunk);
    }
}

TEST_F(CheckDiffTest, WithoutDiffTheOutputIsTheLinesAlone) {
    server.ServePage("/same", "same\n");
    const std::string url = server.Url("/page");
    server.ServePage("/page", "before\n");
    WriteIni(Section(0, 1, "Page", url) + Section(1, 1, "Same", server.Url("/same")));
    ASSERT_EQ(RunWith(false).exitCode, kCheckEntryChanged);
    Acknowledge();
    server.ServePage("/page", "after\n");
    const Run run = RunWith(false);
    EXPECT_EQ(run.out,
              "changed\tPage\t" + url + "\nunchanged\tSame\t" + server.Url("/same") + "\n");
}

// A UTF-16LE page with a byte-order mark and no charset in its header: a
// change of its words is seen, and the diff shows them as text.
TEST_F(CheckDiffTest, AUtf16PageIsReadAsTextInTheDesignFilter) {
    const std::string url = server.Url("/page");
    server.ServePage("/page", Utf16Bytes(u"<h1>Caf\u00E9</h1>\n<p>Older story</p>\n"));
    WriteIni(Section(0, 1, "Page", url));
    ASSERT_EQ(RunWith(false).exitCode, kCheckEntryChanged);
    Acknowledge();
    server.ServePage("/page", Utf16Bytes(u"<h1>Caf\u00E9</h1>\n<p>Newer story</p>\n"));
    const Run changed = RunWith(false);
    EXPECT_EQ(changed.out, "changed\tPage\t" + url + "\n");
    EXPECT_EQ(changed.err, "");
    Acknowledge();
    server.ServePage("/page",
                     Utf16Bytes(u"<h1>Caf\u00E9</h1>\n<p>Newer story</p>\n<p>Fresh</p>\n"));
    const Run run = RunWith(true);
    EXPECT_EQ(run.exitCode, kCheckEntryChanged);
    EXPECT_EQ(WithoutTimes(run.out), "changed\tPage\t" + url + "\n\t--- " + url +
                                         "\t<time>\n\t+++ " + url +
                                         "\t<time>\n\t@@ -1,2 +1,3 @@\n\t Caf\xC3\xA9\n\t Newer "
                                         "story\n\t+Fresh\n");
    EXPECT_EQ(run.err, "");
}

// The header lines hide a password as the entry's line does; an entry whose
// earlier text was never kept has no diff to show.
TEST_F(CheckDiffTest, HeaderHidesThePasswordAndNoEarlierTextGivesNoDiff) {
    const std::string url =
        "http://ann:secret@127.0.0.1:" + std::to_string(server.Port()) + "/page";
    const std::string shown = "http://ann:***@127.0.0.1:" + std::to_string(server.Port()) + "/page";
    const Run run = ChangeAndCheck(server, url, "old\n", "new\n");
    EXPECT_EQ(run.out.find("secret"), std::string::npos) << run.out;
    EXPECT_EQ(WithoutTimes(run.out).rfind("changed\tPage\t" + shown + "\n\t--- " + shown +
                                              "\t<time>\n\t+++ " + shown + "\t<time>\n",
                                          0),
              0u)
        << run.out;

    WriteIni(Section(0, 1, "Fresh", server.Url("/fresh")));
    server.ServePage("/fresh", "text\n");
    EXPECT_EQ(RunWith(true).out, "changed\tFresh\t" + server.Url("/fresh") + "\n");
}

// With the modern-web switch the diff is over the visible text, here of a
// page served over https.
TEST_F(CheckDiffTest, ChangedLineIsFollowedByItsDiffWithTheModernWebSwitch) {
    TestCertificates certificates;
    const ScopedEnv trust("CURL_CA_BUNDLE", certificates.CaFile());
    LoopbackHttpServer secure(certificates.Trusted());
    const std::string url = "https://127.0.0.1:" + std::to_string(secure.Port()) + "/page";
    const std::string page = "<html><body><h1>News</h1>\n<p>Older story</p>\n";
    const Run run = ChangeAndCheck(secure, url, page + "</body></html>\n",
                                   page + "<p>Fresh story</p>\n</body></html>\n",
                                   "[Settings]\nModernWeb=1\n", kCheckNothingChanged);
    EXPECT_EQ(run.exitCode, kCheckEntryChanged);
    // The page text has a line per block: the new paragraph is one added line.
    EXPECT_EQ(WithoutTimes(run.out), "changed\tPage\t" + url + "\n\t--- " + url +
                                         "\t<time>\n\t+++ " + url +
                                         "\t<time>\n\t@@ -1,2 +1,3 @@\n\t News\n\t Older "
                                         "story\n\t+Fresh story\n");
}

}  // namespace
