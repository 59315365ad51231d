// SPDX-License-Identifier: MIT
// The keys of the modern web's page text in the settings file: the hash
// beside the checksum, the text format in [Settings], and the entry's
// rules, each written only where it is set.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/engine/settings/settings_fixture.h"
#include "tests/support/http_server.h"
#include "tests/support/suite_certificates.h"

namespace {

using namespace std::chrono_literals;

class PageTextSettingsTest : public WithSuiteCertificates<SettingsTest> {
protected:
    void RunPass() {
        engine().StartCheckPass();
        ASSERT_TRUE(window().RunUntil([&] { return !engine().IsWorkerRunning(); }, 10s));
    }
    std::string Section(int slot, const std::string& keys) {
        return "[UrltoWatch_" + std::to_string(slot) + "]\r\n" + keys;
    }

    LoopbackHttpServer server{Certificates().Trusted()};
};

// A file that used the switch before the text had a hash: its first pass
// takes the hashes without flagging anything, and saves them with the
// format; from then on the hash decides.
TEST_F(PageTextSettingsTest, AnUpgradedFileIsRebaselinedQuietly) {
    server.ServePage("/p", "<p>Price: 12 EUR</p>");
    m_dir.Write("Tolvane.ini",
                "[Settings]\r\nModernWeb=1\r\n" +
                    Section(0, "Chksum=12345\r\nName=p\r\nURL=" + server.Url("/p") + "\r\n"));
    Restart();
    RunPass();
    EXPECT_EQ(window().GetRowState(0), kWatchedState);
    ASSERT_TRUE(engine().SaveSettings());
    const std::string saved = IniBytes();
    const std::string format = "TextFormat=" + std::to_string(kTextFormat);
    EXPECT_NE(saved.find(format + "\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("TextHash="), std::string::npos) << saved;

    Restart();
    EXPECT_NE(engine().TextHashOf(0), kNoTextHash);
    server.ServePage("/p", "<p>Price: 21 EUR</p>");
    RunPass();
    EXPECT_EQ(window().GetRowState(0), kChangedState);

    // Hashes under another text format are taken again quietly too.
    ASSERT_TRUE(engine().SaveSettings());
    std::string other = IniBytes();
    other.replace(other.find(format), format.size(), "TextFormat=0");
    other.replace(other.find("Changed=1\r\n"), 11, "");
    m_dir.Write("Tolvane.ini", other);
    Restart();
    EXPECT_EQ(engine().TextHashOf(0), kNoTextHash);
    server.ServePage("/p", "<p>Price: 12 EUR</p>");
    RunPass();
    EXPECT_EQ(window().GetRowState(0), kWatchedState);
}

// Rules are read and saved back as they were, broken ones too; entries
// without rules and files without the switch get none of the new keys.
TEST_F(PageTextSettingsTest, RulesGoBackAsTheyWereAndOnlyWhereSet) {
    const std::string file =
        "[Settings]\r\nUseSound=0\r\nTimerPeriod=0\r\nAlertSoundName=alert2.wav\r\n" +
        Section(0,
                "Chksum=5\r\nName=a\r\nURL=http://127.0.0.1:1/a\r\nWatchOnly=div >\r\n"
                "LeaveOut=//nav\r\nIgnoreLines=^\\d+ visitors$\r\nBrowser=1\r\n") +
        Section(1, "Chksum=6\r\nName=b\r\nURL=http://127.0.0.1:1/b\r\n");
    m_dir.Write("Tolvane.ini", file);
    Restart();
    EXPECT_EQ(engine().EntryRules(0).watchOnly, "div >");
    EXPECT_EQ(engine().EntryRules(0).ignoreLines, "^\\d+ visitors$");
    EXPECT_EQ(engine().EntryRulesText(0),
              "WatchOnly=div >\nLeaveOut=//nav\nIgnoreLines=^\\d+ visitors$\nBrowser=1\n");
    EXPECT_TRUE(engine().EntryRules(0).browser);
    EXPECT_EQ(engine().EntryRulesText(1), "");
    ASSERT_TRUE(engine().SaveSettings());
    const std::string saved = IniBytes();
    EXPECT_EQ(saved.substr(0, file.size()), file);
    EXPECT_EQ(saved.find("TextFormat"), std::string::npos);
    EXPECT_EQ(saved.find("TextHash"), std::string::npos);

    // Rules move with their entry, and cleared ones leave the file.
    engine().RemoveEntry(0);
    engine().SetEntryRules(0, {"", "#ads", ""});
    ASSERT_TRUE(engine().SaveSettings());
    Restart();
    EXPECT_EQ(engine().EntryRulesText(0), "LeaveOut=#ads\n");
    engine().SetEntryRules(0, {});
    ASSERT_TRUE(engine().SaveSettings());
    EXPECT_EQ(IniBytes().find("LeaveOut"), std::string::npos);
    EXPECT_EQ(IniBytes().find("Browser"), std::string::npos);
}

// A rule edited in the file by hand: the hash taken under the old one is
// no baseline for it, and the next pass takes one quietly.
TEST_F(PageTextSettingsTest, ARuleEditedByHandIsRebaselinedQuietly) {
    server.ServePage("/p", "<p id=\"a\">Price: 12 EUR</p><p id=\"b\">News</p>");
    m_dir.Write("Tolvane.ini", "[Settings]\r\nModernWeb=1\r\n" +
                                   Section(0, "Chksum=1\r\nName=p\r\nURL=" + server.Url("/p") +
                                                  "\r\nWatchOnly=#a\r\n"));
    Restart();
    RunPass();
    ASSERT_TRUE(engine().SaveSettings());
    Restart();
    ASSERT_NE(engine().TextHashOf(0), kNoTextHash);  // the same rules: the hash holds

    std::string edited = IniBytes();
    edited.replace(edited.find("WatchOnly=#a"), 12, "WatchOnly=#b");
    m_dir.Write("Tolvane.ini", edited);
    Restart();
    EXPECT_EQ(engine().TextHashOf(0), kNoTextHash);
    RunPass();
    EXPECT_EQ(window().GetRowState(0), kWatchedState);
    EXPECT_NE(engine().TextHashOf(0), kNoTextHash);
}

}  // namespace
