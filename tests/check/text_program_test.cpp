// SPDX-License-Identifier: MIT
// The built program's --text: the text one entry would be watched by, with
// its rules; what each selector kind selects on one page, against the
// elements cssselect's translation of it selects; and a run that changes
// nothing.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include "tests/check/check_fixture.h"
#include "tests/check/program_run.h"

namespace {

std::string ReadData(const std::string& name) {
    std::ifstream file(std::string(TOLVANE_FETCH_TEST_DATA) + "/selectors/" + name);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

class TextModeTest : public CheckModeTest {
protected:
    void SetUp() override { server.ServePage("/page", ReadData("page.html")); }

    // A settings file with the switch on and one entry per rule line
    // ("WatchOnly=p").
    void WriteEntries(const std::vector<std::pair<std::string, std::string>>& entries,
                      const std::string& modernWeb = "1") {
        std::string ini = "[Settings]\nModernWeb=" + modernWeb + "\n";
        int slot = 0;
        for (const auto& [name, rule] : entries) {
            ini += Section(slot++, 5, name, server.Url("/page"));
            ini += rule.empty() ? "" : rule + "\n";
        }
        WriteIni(ini);
    }

    ProgramRun Text(const std::string& entry) {
        return RunTolvane(m_dir.Path(), {"--text", entry});
    }
};

TEST_F(TextModeTest, TheEntryIsNamedByItsNameOrItsNumber) {
    ProgramRun run = Text("1");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "tolvane: no settings file " + IniPath() + "\n");
    EXPECT_FALSE(std::filesystem::exists(IniPath()));

    server.Serve("/gone", ScriptedReply::Page("no\n", 404, ""));
    WriteEntries({{"Lead", "WatchOnly=.lead"},
                  {"Rows", "WatchOnly=tr:nth-child(even) td\nLeaveOut=td:last-child"},
                  {"Hover", "WatchOnly=a:hover"}});
    WriteIni(IniBytes() + Section(3, 5, "Gone", server.Url("/gone")));
    const std::string before = IniBytes();

    run = Text("Lead");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "Lead paragraph\n");
    EXPECT_EQ(run.err, "WatchOnly: 1 element; 1 line\n");
    run = Text("2");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "Row 2 cell 1\n");
    EXPECT_EQ(run.err, "WatchOnly: 2 elements; LeaveOut: 3 elements; 1 line\n");

    // A rule that is refused, a page that fails, an entry that is not there.
    run = Text("Hover");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("`:hover` is a state of a page being looked at; it matches nothing"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(server.RequestCount("/page"), 2) << "a refused rule asks nothing of the server";
    run = Text("4");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "tolvane: Gone (" + server.Url("/gone") + "): Error: Got status code 404\n");
    for (const char* missing : {"Nobody", "5", "0", ""}) {
        SCOPED_TRACE(missing);
        run = Text(missing);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(run.err.starts_with("tolvane: ")) << run.err;
    }
    EXPECT_EQ(Text("5").err,
              "tolvane: there is no entry 5: the list has 4 entries in " + IniPath() + "\n");

    // Nothing of the folder changes: the file is as it was, and no lock
    // file is left beside it.
    EXPECT_EQ(IniBytes(), before);
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(m_dir.Path())) {
        names.push_back(item.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"Tolvane.ini"});
}

TEST_F(TextModeTest, WithoutTheSwitchTheRulesAreNotAppliedAndSaySo) {
    WriteEntries({{"Lead", "WatchOnly=.lead"}}, "0");
    const ProgramRun run = Text("Lead");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("Lone span"), std::string::npos) << run.out;
    EXPECT_TRUE(run.err.starts_with(
        "tolvane: the entry's rules are not applied: the modern-web switch is off\n"))
        << run.err;
}

// A relative XPath starts at the page's root element.
TEST_F(TextModeTest, ARelativePathStartsAtTheRootElement) {
    WriteEntries({{"Every p", "WatchOnly=(.//p)"},
                  {"Bare", "WatchOnly=.//p"},
                  {"Second", "WatchOnly=(./body/div)[2]"},
                  {"Links", "WatchOnly=.//a/@href"}});
    const std::string paragraphs =
        "Lead paragraph\nPlain paragraph\nCapital class\nOnly child\nAfter emphasis\n"
        "Last paragraph\n";
    for (const char* entry : {"Every p", "Bare"}) {
        SCOPED_TRACE(entry);
        const ProgramRun run = Text(entry);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, paragraphs);
        EXPECT_EQ(run.err, "WatchOnly: 6 elements; 6 lines\n");
    }
    EXPECT_EQ(Text("Second").out, "Only child\n");
    const ProgramRun run = Text("Links");
    EXPECT_EQ(run.out, "/doc.pdf\nhttps://example.invalid/page\n");
    EXPECT_EQ(run.err, "WatchOnly: 2 nodes; 2 lines\n");
}

// For each selector of expected.tsv, Watch only gives exactly the text of
// the elements cssselect's translation selects, and Leave out exactly the
// rest.
TEST_F(TextModeTest, EachSelectorWatchesWhatCssselectSelects) {
    std::istringstream rows(ReadData("expected.tsv"));
    std::string row;
    int compared = 0;
    while (std::getline(rows, row)) {
        const std::size_t tab = row.find('\t');
        const std::string css = row.substr(0, tab);
        const std::string reference = "(" + row.substr(tab + 1) + ")";
        SCOPED_TRACE(css);
        for (const char* key : {"WatchOnly=", "LeaveOut="}) {
            WriteEntries({{"css", key + css}, {"cssselect", key + reference}});
            const ProgramRun ours = Text("css");
            const ProgramRun theirs = Text("cssselect");
            EXPECT_EQ(ours.exitCode, 0) << ours.err;
            EXPECT_EQ(theirs.exitCode, 0) << theirs.err;
            EXPECT_EQ(ours.out, theirs.out) << key;
            EXPECT_EQ(ours.err, theirs.err) << key;
        }
        ++compared;
    }
    EXPECT_GE(compared, 29);
}

}  // namespace
