// SPDX-License-Identifier: MIT
// The modern web's page text in the check cycle, over loopback https: what
// counts as a change, and the entry's rules (a change of them taken as a
// new baseline without an alert, rules that fail making the entry fail).
#include <string>

#include "tests/engine/cycle/cycle_fixture.h"
#include "tests/support/http_server.h"
#include "tests/support/suite_certificates.h"

namespace {

class PageTextCycleTest : public WithSuiteCertificates<CycleTest> {
protected:
    void SetUp() override {
        engine.SetSoundFlag(1);
        engine.SetModernWeb(1);
        ASSERT_TRUE(RunWorkerToEnd());
    }
    void RunPass() {
        engine.StartCheckPass();
        ASSERT_TRUE(RunWorkerToEnd());
    }
    // A new entry for path with its first pass and the change it shows
    // acknowledged: watched, with a baseline.
    void Watch(const std::string& path, const std::string& body) {
        server.ServePage(path, body);
        engine.AddEntry(server.Url(path).c_str(), path.c_str());
        RunPass();
        engine.MarkEntryChecked(window.RowCount() - 1);
        ASSERT_TRUE(RunWorkerToEnd());  // the mark runs on a worker
    }
    std::string Failure(int row) { return window.m_rows[static_cast<size_t>(row)].failure; }

    LoopbackHttpServer server{Certificates().Trusted()};
};

TEST_F(PageTextCycleTest, AnyChangeOfTheTextIsFlaggedAndNothingElse) {
    struct Case {
        const char* what;
        const char* before;
        const char* after;
        bool flagged;
    };
    const Case cases[] = {
        {"two digits swapped", "<p>Price: 12 EUR</p>", "<p>Price: 21 EUR</p>", true},
        {"two words swapped", "<p>A beat B</p>", "<p>B beat A</p>", true},
        {"the title", "<title>Old</title><p>x</p>", "<title>New</title><p>x</p>", true},
        {"&amp; against &#38;", "<p>Fish &amp; chips</p>", "<p>Fish &#38; chips</p>", false},
        {"re-indented markup", "<div><p>a</p>\n<p>b</p></div>",
         "<div>\n  <p>\n    a\n  </p>\n  <p>b</p>\n</div>\n", false},
        {"a script's nonce", "<script>n='1'</script><p>t</p>", "<script>n='2'</script><p>t</p>",
         false},
        {"hidden and display:none text", "<p hidden>1</p><p style='display:none'>1</p><p>t</p>",
         "<p hidden>2</p><p style='display:none'>2</p><p>t</p>", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = "/c" + std::to_string(n++);
        Watch(path, c.before);
        ASSERT_EQ(window.GetRowState(0), kWatchedState);
        ASSERT_NE(engine.TextHashOf(0), kNoTextHash);
        const size_t waves = sound.Waves().size();
        server.ServePage(path, c.after);
        RunPass();
        EXPECT_EQ(window.GetRowState(0), c.flagged ? kChangedState : kWatchedState);
        EXPECT_EQ(sound.Waves().size(), waves + (c.flagged ? 1 : 0));
        window.SetRowState(0, kWatchedState);
        engine.RemoveEntry(0);
    }
}

// A rotating block left out by a new rule: the text the rule gives is taken
// as the baseline at the next pass without an alert, and from then on only
// what the rules keep counts.
TEST_F(PageTextCycleTest, ARuleChangeTakesANewBaselineQuietly) {
    const auto page = [](int visitors, const char* article) {
        return "<p class=\"counter\">" + std::to_string(visitors) + " visitors</p><div id=\"a\">" +
               article + "</div>";
    };
    Watch("/news", page(1, "Opening hours"));
    const size_t waves = sound.Waves().size();
    server.ServePage("/news", page(2, "Opening hours"));
    engine.SetEntryRules(0, {"", ".counter", ""});
    EXPECT_EQ(engine.TextHashOf(0), kNoTextHash);
    EXPECT_EQ(engine.EntryRulesText(0), "LeaveOut=.counter\n");
    RunPass();
    EXPECT_EQ(window.GetRowState(0), kWatchedState);
    EXPECT_NE(engine.TextHashOf(0), kNoTextHash);
    server.ServePage("/news", page(3, "Opening hours"));
    RunPass();
    EXPECT_EQ(window.GetRowState(0), kWatchedState);
    EXPECT_EQ(sound.Waves().size(), waves);

    // The same rules set again change nothing; other rules re-baseline.
    engine.SetEntryRules(0, {"", ".counter", ""});
    EXPECT_NE(engine.TextHashOf(0), kNoTextHash);
    engine.SetEntryRules(0, {"#a", "", "^Closed"});
    server.ServePage("/news", page(4, "Closed today"));
    RunPass();
    EXPECT_EQ(window.GetRowState(0), kWatchedState);
    EXPECT_TRUE(Failure(0).empty()) << Failure(0);
    server.ServePage("/news", page(5, "Closed today<p>Open tomorrow</p>"));
    RunPass();
    EXPECT_EQ(window.GetRowState(0), kChangedState);
    EXPECT_EQ(sound.Waves().size(), waves + 1);
}

// A rule that does not parse fails the entry at every pass without a
// request, naming the rule; a watch-only rule that matches nothing fails
// it too. The baseline stays as it was, and the rule with it.
TEST_F(PageTextCycleTest, RulesThatFailFailTheEntryAtEveryPass) {
    Watch("/a", "<p>a</p>");
    Watch("/b", "<p>b</p>");
    const WatchSlot slotB = engine.Slot(1);
    const TextHash hashB = engine.TextHashOf(1);
    engine.SetEntryRules(0, {"div >", "", ""});
    engine.SetEntryRules(1, {"#gone", "", ""});
    const int requestsA = server.RequestCount("/a");
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        RunPass();
        EXPECT_EQ(Failure(0),
                  "Error: the rule WatchOnly=div > is not understood: " +
                      std::string(
                          "the combinator `>` at character 5 is followed by no selector: write the "
                          "element it leads to, as in `div > p`"));
        EXPECT_EQ(Failure(1), "Error: nothing on the page matches #gone");
        EXPECT_EQ(window.GetRowState(0), kWatchedState);
        EXPECT_EQ(window.GetRowState(1), kWatchedState);
    }
    EXPECT_EQ(server.RequestCount("/a"), requestsA);
    EXPECT_EQ(engine.Slot(1), slotB);
    EXPECT_EQ(engine.EntryRules(0).watchOnly, "div >");
    EXPECT_EQ(server.RequestCount("/b"), 4);  // pass, mark, two passes
    EXPECT_NE(hashB, kNoTextHash);
}

}  // namespace
