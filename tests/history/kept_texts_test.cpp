// SPDX-License-Identifier: MIT
// The engine keeps each entry's page text at every baseline and every
// change, writes nothing for an unchanged page, lets an entry's texts go
// with it, and goes on whatever the store's state.
#include <filesystem>
#include <string>

#include "fetch/checksum.h"
#include "tests/engine/cycle/cycle_fixture.h"
#include "tests/support/http_server.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class KeptTextsTest : public CycleTest {
protected:
    void SetUp() override { engine.TextHistory().SetSettingsFolder(m_settings.Path().string()); }
    void RunPass() {
        engine.StartCheckPass();
        ASSERT_TRUE(RunWorkerToEnd());
    }
    std::vector<std::string> Texts(int row) {
        std::vector<std::string> texts;
        for (const KeptText& version : engine.KeptVersions(row)) {
            std::string text;
            EXPECT_TRUE(engine.ReadKeptVersion(row, version.number, text));
            texts.push_back(text);
        }
        return texts;
    }
    std::size_t StoreFileCount() {
        std::size_t count = 0;
        std::error_code error;
        for (fs::recursive_directory_iterator it(m_state.Path(), error), end; it != end;
             it.increment(error)) {
            count += it->is_regular_file() ? 1 : 0;
        }
        return count;
    }

    TempDir m_state;
    TempDir m_settings;
    ScopedEnv m_stateHome{"XDG_STATE_HOME", m_state.Path().string()};
    LoopbackHttpServer server;
};

TEST_F(KeptTextsTest, BaselinesAndChangesAreKeptAndAnUnchangedPageWritesNothing) {
    server.ServePage("/page", "<p>Opening hours</p>\n<p>Mon 9-17</p>\n");
    engine.AddEntry(server.Url("/page").c_str(), "shop");
    RunPass();  // the first pass: the baseline
    EXPECT_EQ(Texts(0), (std::vector<std::string>{"Opening hours\nMon 9-17\n"}));
    TextChange change;
    EXPECT_FALSE(engine.DescribeChange(0, change)) << "one version: nothing to compare";

    engine.MarkEntryChecked(0);     // the same text again
    ASSERT_TRUE(RunWorkerToEnd());  // the mark runs on a worker
    RunPass();                      // unchanged
    EXPECT_EQ(StoreFileCount(), 1u);

    server.ServePage("/page", "<p>Opening hours</p>\n<p>Mon 9-17</p>\n<p>Sat 10-14</p>\n");
    window.m_visible = false;
    RunPass();
    ASSERT_EQ(window.GetRowState(0), kChangedState);
    EXPECT_EQ(Texts(0).size(), 2u);
    ASSERT_TRUE(engine.DescribeChange(0, change));
    EXPECT_EQ(change.added, 1u);
    EXPECT_EQ(change.removed, 0u);
    EXPECT_EQ(change.firstAdded, "Sat 10-14");
    ASSERT_EQ(window.m_notes.size(), 1u);
    ASSERT_EQ(window.m_notes[0].size(), 1u);
    EXPECT_EQ(window.m_notes[0][0].name, "shop");
    EXPECT_EQ(window.m_notes[0][0].firstAddedLine, "Sat 10-14");
    EXPECT_EQ(window.m_notifications.back(), (std::vector<std::string>{"shop"}));

    // Marking a page that changed again since keeps that text as the baseline.
    server.ServePage("/page", "<p>Closed</p>\n");
    engine.MarkEntryChecked(0);
    ASSERT_TRUE(RunWorkerToEnd());  // the mark runs on a worker
    EXPECT_EQ(Texts(0).back(), "Closed\n");
    EXPECT_EQ(Texts(0).size(), 3u);
}

// An entry whose baseline was taken before texts were kept gets its text
// at the next pass that finds the page unchanged, once.
TEST_F(KeptTextsTest, ABaselineWithoutItsTextGetsItAtTheNextUnchangedPass) {
    const ScopedWorkingDir inSettings(m_settings.Path());
    server.ServePage("/page", "<p>text</p>\n");
    const WatchSlot checksum = PageChecksum("text\n", 5);
    m_settings.Write("Tolvane.ini", "[UrltoWatch_0]\nChksum=" + std::to_string(checksum) +
                                        "\nURL=" + server.Url("/page") + "\n");
    engine.LoadSettings();
    RunPass();
    ASSERT_EQ(window.GetRowState(0), kWatchedState);
    EXPECT_EQ(Texts(0), (std::vector<std::string>{"text\n"}));
    RunPass();
    EXPECT_EQ(StoreFileCount(), 1u);
}

TEST_F(KeptTextsTest, TheMarkAllWorkerKeepsTheBaselines) {
    server.ServePage("/a", "<p>a</p>\n");
    server.ServePage("/b", "<p>b</p>\n");
    engine.AddEntry(server.Url("/a").c_str(), "a");
    engine.AddEntry(server.Url("/b").c_str(), "b");
    engine.StartMarkAll();
    ASSERT_TRUE(RunWorkerToEnd());
    EXPECT_EQ(Texts(0), (std::vector<std::string>{"a\n"}));
    EXPECT_EQ(Texts(1), (std::vector<std::string>{"b\n"}));
}

TEST_F(KeptTextsTest, WithoutKeepingTextsNothingIsWritten) {
    engine.SetKeepPageTexts(false);
    server.ServePage("/page", "<p>text</p>\n");
    engine.AddEntry(server.Url("/page").c_str(), "page");
    RunPass();
    EXPECT_EQ(StoreFileCount(), 0u);
}

TEST_F(KeptTextsTest, RemovedEntryTakesItsTextsAlongAndAnotherAddressStartsAfresh) {
    server.ServePage("/one", "<p>one</p>\n");
    server.ServePage("/two", "<p>two</p>\n");
    server.ServePage("/three", "<p>three</p>\n");
    engine.AddEntry(server.Url("/one").c_str(), "one");
    engine.AddEntry(server.Url("/two").c_str(), "two");
    RunPass();
    ASSERT_EQ(StoreFileCount(), 2u);
    engine.RemoveEntry(0);
    EXPECT_EQ(StoreFileCount(), 1u);
    EXPECT_EQ(Texts(0), (std::vector<std::string>{"two\n"}));

    window.SetRowText(0, kAddressColumn, server.Url("/three").c_str());
    EXPECT_TRUE(engine.KeptVersions(0).empty()) << "a new address, a new history";
    engine.MarkEntryChecked(0);
    ASSERT_TRUE(RunWorkerToEnd());  // the mark runs on a worker
    EXPECT_EQ(Texts(0), (std::vector<std::string>{"three\n"}));
}

TEST_F(KeptTextsTest, ASaveLetsTheTextsOfEntriesNoLongerThereGo) {
    const ScopedWorkingDir inSettings(m_settings.Path());
    m_settings.Write("Tolvane.ini", "[UrltoWatch_0]\nChksum=0\nURL=" + server.Url("/one") +
                                        "\n[UrltoWatch_1]\nChksum=0\nURL=" + server.Url("/two") +
                                        "\n");
    server.ServePage("/one", "<p>one</p>\n");
    server.ServePage("/two", "<p>two</p>\n");
    server.ServePage("/new", "<p>new</p>\n");
    engine.LoadSettings();
    RunPass();
    ASSERT_EQ(StoreFileCount(), 2u);
    window.SetRowText(1, kAddressColumn, server.Url("/new").c_str());
    engine.MarkEntryChecked(1);
    ASSERT_TRUE(RunWorkerToEnd());  // the mark runs on a worker
    ASSERT_EQ(StoreFileCount(), 3u);
    ASSERT_TRUE(engine.SaveSettings());
    EXPECT_EQ(StoreFileCount(), 2u);
    EXPECT_EQ(Texts(0), (std::vector<std::string>{"one\n"}));
    EXPECT_EQ(Texts(1), (std::vector<std::string>{"new\n"}));

    // Other rules make another history: the one kept under the old rules
    // goes at the next save, so the view never mixes the two.
    PageRules rules;
    rules.ignoreLines = "^never$";
    engine.SetEntryRules(0, rules);
    server.ServePage("/one", "<p>one, under its new rules</p>\n");
    engine.MarkEntryChecked(0);
    ASSERT_TRUE(RunWorkerToEnd());
    ASSERT_EQ(StoreFileCount(), 3u);
    ASSERT_TRUE(engine.SaveSettings());
    EXPECT_EQ(StoreFileCount(), 2u);
    EXPECT_EQ(Texts(0), (std::vector<std::string>{"one, under its new rules\n"}));
}

// A store that cannot be made: the pass finds the change, the save saves,
// the view has nothing to show, and the reason is told once.
TEST_F(KeptTextsTest, ADamagedStoreNeverStopsAPassOrASave) {
    const ScopedWorkingDir inSettings(m_settings.Path());
    m_settings.Write("Tolvane.ini", "[UrltoWatch_0]\nChksum=5\nURL=" + server.Url("/page") + "\n");
    m_state.Write("tolvane", "not a folder");
    server.ServePage("/page", "<p>text</p>\n");
    testing::internal::CaptureStderr();
    engine.LoadSettings();
    RunPass();
    server.ServePage("/page", "<p>other</p>\n");
    engine.MarkEntryChecked(0);
    ASSERT_TRUE(RunWorkerToEnd());  // the mark runs on a worker
    const bool saved = engine.SaveSettings();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(window.GetRowState(0), kWatchedState);
    EXPECT_NE(engine.Slot(0), 5);
    EXPECT_TRUE(saved);
    EXPECT_TRUE(engine.KeptVersions(0).empty());
    EXPECT_EQ(err.find("tolvane: page texts cannot be kept: " + m_state.File("tolvane") +
                       ": not a folder\n"),
              err.rfind("\ntolvane: ") + 1)
        << "told once: " << err;
}

}  // namespace
