// SPDX-License-Identifier: MIT
// Header names, settings keys and schemes match the same way whatever the
// locale: under Turkish rules "I" lowers to "I" and "i" raises to "i", so
// any matching that went through the C library's case mapping would fail.
#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <string>

#include "fetch/css_selector.h"
#include "fetch/markup_filter.h"
#include "fetch/nocase.h"
#include "http/url.h"
#include "platform/profile_file.h"
#include "tests/fetch/fetch_harness.h"
#include "tests/fetch/find_no_case.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"

namespace {

class TurkishLocaleTest : public testing::Test {
protected:
    void SetUp() override {
        // scripts/setup.sh generates the locale where it is missing.
        ASSERT_NE(std::setlocale(LC_ALL, "tr_TR.UTF-8"), nullptr)
            << "the tr_TR.UTF-8 locale is missing: run scripts/setup.sh";
        ASSERT_NE(std::tolower('I'), 'i');  // the rules that would break ASCII folding
    }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

TEST_F(TurkishLocaleTest, FoldingRoutinesFoldTheAsciiLettersOnly) {
    EXPECT_EQ(FoldAscii('i'), 'I');
    EXPECT_TRUE(EqualsNoCase("WWW-AUTHENTICATE", "www-authenticate"));
    EXPECT_TRUE(StartsWithNoCase("LOCATION: /x", "location:"));
    EXPECT_EQ(CompareNoCase("LINK", "link", 4), 0);
    EXPECT_NE(FindNoCase("<LINK HREF=\"/CSS/MEDIA.CSS\">", "media.css"), nullptr);
    EXPECT_TRUE(IsHttpAddress("HTTP://INDEX.INVALID/"));
    ParsedUrl parsed;
    ASSERT_TRUE(ParseUrl("HTTPS://SITE.INVALID/INFO", parsed));
    EXPECT_EQ(parsed.service, UrlService::kHttps);
}

TEST_F(TurkishLocaleTest, SelectorNamesFoldTheAsciiLettersOnly) {
    std::string xpath;
    std::string error;
    ASSERT_TRUE(CssToXPath("DIV.Item > LI[TITLE=I]:NTH-CHILD(ODD)", xpath, error)) << error;
    EXPECT_EQ(xpath,
              "//li[@title='I'][count(preceding-sibling::*) mod 2=0][parent::div[contains(concat("
              "' ',normalize-space(@class),' '),' Item ')]]");
}

TEST_F(TurkishLocaleTest, SettingsKeysMatchInAnyMixOfCapitals) {
    TempDir dir;
    const std::string path = dir.Write("Tolvane.ini", "[settings]\r\ndisableswcheckupdt=1\r\n");
    EXPECT_EQ(GetProfileInt("SETTINGS", "DISABLESWCHECKUPDT", 7, path.c_str()), 1);
    EXPECT_EQ(GetProfileInt("Settings", "DisableSWCheckUpdt", 7, path.c_str()), 1);
}

TEST_F(TurkishLocaleTest, ResponseHeadersMatchInAnyMixOfCapitals) {
    LoopbackHttpServer server;
    server.Serve("/members",
                 {ScriptedReply::Page("", 401, "WWW-AUTHENTICATE: BASIC REALM=\"Fir\"\r\n"),
                  ScriptedReply::Page("", 302, "LOCATION: /inside\r\n")});
    server.ServePage("/inside", "inside\n");
    FakePrompt prompt(true, "ali", "s3cret");
    FetchOptions options;
    options.prompt = &prompt;
    options.modernWeb = true;
    const FetchOutcome outcome = Fetch(server.Url("/members"), options);
    EXPECT_EQ(outcome.result, kFetchOk);
    EXPECT_EQ(outcome.text, "inside\n");
    EXPECT_EQ(prompt.realms, std::vector<std::string>{"Fir"});
}

}  // namespace
