// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "fetch/markup_filter.h"
#include "fetch/visible_text.h"

namespace {

// Filters each line in turn with one state, as a fetch does.
std::string FilterLines(const std::vector<std::string>& lines, FilterState& state) {
    std::string out;
    for (const std::string& line : lines) {
        std::vector<char> buffer(line.begin(), line.end());
        buffer.push_back('\0');
        FilterVisibleMarkup(buffer.data(), state);
        out += buffer.data();
    }
    return out;
}

struct VisibleCase {
    const char* name;
    std::vector<std::string> lines;
    std::string expected;
};

void PrintTo(const VisibleCase& c, std::ostream* os) {
    *os << c.name;
}

std::string CaseName(const ::testing::TestParamInfo<VisibleCase>& info) {
    std::string name = info.param.name;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return name;
}

class VisibleTable : public ::testing::TestWithParam<VisibleCase> {};

TEST_P(VisibleTable, KeepsTheVisibleText) {
    const VisibleCase& c = GetParam();
    FilterState state;
    EXPECT_EQ(FilterLines(c.lines, state), c.expected);
}

// The same page, cut into two lines at every place, gives the same text:
// no state is lost at a line end. (A cut right after a '<' that begins no
// tag drops that '<', so those places are left out.)
TEST_P(VisibleTable, GivesTheSameTextWhereverTheLinesAreCut) {
    std::string page;
    for (const std::string& line : GetParam().lines) {
        page += line;
    }
    FilterState whole;
    const std::string expected = FilterLines({page}, whole);
    for (std::size_t cut = 1; cut < page.size(); ++cut) {
        if (page[cut - 1] == '<') {
            continue;
        }
        FilterState state;
        EXPECT_EQ(FilterLines({page.substr(0, cut), page.substr(cut)}, state), expected)
            << "cut after " << cut << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Elements, VisibleTable,
    ::testing::Values(
        VisibleCase{"tags dropped", {"a <b>bold</b> word"}, "a bold word"},
        VisibleCase{"script text dropped", {"a<script>var x = 1;</script>b"}, "ab"},
        VisibleCase{"style text dropped", {"<style>p { color: red }</style>text"}, "text"},
        VisibleCase{"noscript text dropped", {"x<noscript><p>enable it</p></noscript>y"}, "xy"},
        VisibleCase{"nested templates dropped",
                    {"<template><p>x</p><template>y</template>z</template>w"},
                    "w"},
        VisibleCase{"script inside a template still raw",
                    {"<template><script>\"</template>\"</script></template>v"},
                    "v"},
        VisibleCase{"tag names in any case", {"<STYLE>x</StYlE>y<SCRIPT>z</script>w"}, "yw"},
        VisibleCase{"end tag with a blank", {"<SCRIPT>x</SCRIPT >after"}, "after"},
        VisibleCase{"end tag with attributes", {"<script>x</script a=\"1>2\">y"}, "y"},
        VisibleCase{"end tag in a script string ends the script",
                    {"<script>var s = \"</script>\";</script>after"},
                    "\";after"},
        VisibleCase{
            "longer name does not end the script", {"<script>a=\"</scripts>\";</script>b"}, "b"},
        VisibleCase{"escaped script end tag inside a comment ends it",
                    {"<script><!--w(\"</script>\")--></script>z"},
                    "\")-->z"},
        VisibleCase{"doubly escaped script", {"<script><!--<script>x</script>y--></script>z"}, "z"},
        VisibleCase{"unclosed script runs to the end",
                    {"before<script>var a;\n", "more();\n", "</scrip>\n"},
                    "before"},
        VisibleCase{"unclosed style runs to the end", {"a<style>\n", "b\n"}, "a"},
        VisibleCase{"names that only begin like raw ones",
                    {"<scriptx>a</scriptx><styles>b</styles>"},
                    "ab"},
        VisibleCase{"self-closing script still opens", {"<script/>x</script>y"}, "y"}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    Comments, VisibleTable,
    ::testing::Values(VisibleCase{"comment dropped", {"a<!-- hidden <b> -->b"}, "ab"},
                      VisibleCase{"comment over lines", {"a<!-- one\n", "two -->b"}, "ab"},
                      VisibleCase{"empty comments end at once", {"<!-->x<!--->y"}, "xy"},
                      VisibleCase{"dash arrow inside does not end", {"<!-- a ->b --->c"}, "c"},
                      VisibleCase{"bang closes", {"<!-- a --!>c"}, "c"},
                      VisibleCase{"nested opener does not nest", {"<!-- <!-- a -->b-->"}, "b-->"},
                      VisibleCase{"unclosed comment runs to the end", {"a<!-- b\n", "c\n"}, "a"},
                      VisibleCase{
                          "doctype and processing instruction", {"<!DOCTYPE html><?xml x?>x"}, "x"},
                      VisibleCase{"bogus end tags", {"a</ x>b</>c"}, "abc"}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    Text, VisibleTable,
    ::testing::Values(
        VisibleCase{"white space runs", {"a  \t\f b\r\n\n c"}, "a b c"},
        VisibleCase{"white space across lines", {"a \n", "   b\n"}, "a b "},
        VisibleCase{"leading white space dropped", {"  \n  x"}, "x"},
        VisibleCase{
            "blanks around dropped text collapse", {"a <!-- c --> <script>x</script> b"}, "a b"},
        VisibleCase{"tags join words", {"a<b>b</b>c"}, "abc"},
        VisibleCase{"tag split across lines", {"text <a\n", "href=x>more\n"}, "text more "},
        VisibleCase{"quoted greater-than in a tag",
                    {"<a title=\"1 > 0\" alt='>'>x</a><img src=a>b>y"},
                    "xb>y"},
        VisibleCase{"less-than that begins no tag", {"1 < 2 and a<3, <<x>y"}, "1 < 2 and a<3, <y"},
        VisibleCase{"entities and high bytes kept", {"a&amp;b caf\xc3\xa9"}, "a&amp;b caf\xc3\xa9"},
        VisibleCase{"quoted value across lines", {"a<img src=\"x\n", "y>\">z"}, "az"},
        VisibleCase{"unclosed tag runs to the end", {"a<img src=x\n", "y"}, "a"},
        VisibleCase{"empty line", {""}, ""}),
    CaseName);

TEST(VisibleText, LessThanCutFromItsLineIsDropped) {
    FilterState state;
    EXPECT_EQ(FilterLines({"1 <", " 2"}, state), "1 2");
}

TEST(VisibleText, MarkerSwitchesToLinkExtraction) {
    FilterState state;
    const std::string marker = std::string("<link href=\"") + MarkerUrl() + "\">\n";
    const std::string out =
        FilterLines({"<p>before</p>\n", marker,
                     "<script>x</script><A HREF=\"/conseils/detail_conseils_7.html\">Tip</A>\n"},
                    state);
    EXPECT_EQ(out, "before >Tip");
    EXPECT_TRUE(state.linkMode);
}

}  // namespace
