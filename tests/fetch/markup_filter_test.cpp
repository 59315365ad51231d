// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "fetch/markup_filter.h"
#include "fetch/nocase.h"
#include "fetch/tag_strip.h"
#include "tests/fetch/filter_lines.h"
#include "tests/fetch/find_no_case.h"
#include "tests/support/case_name.h"

namespace {

// Each call makes its own state, so no table case can affect another, while the lines of one call
// share it and a tag opened in one line can close in the next.
std::string Filter(const std::vector<std::string>& lines, bool linkMode = false) {
    FilterState state;
    state.linkMode = linkMode;
    return FilterLines(lines, state);
}

// The address is taken from MarkerUrl(), so the tests hold no copy of it that could fall out of
// step.
const std::string kMarkerLine =
    std::string("<link rel=\"stylesheet\" href=\"") + MarkerUrl() + "\">\n";

struct FilterCase {
    const char* name;
    std::vector<std::string> lines;
    bool linkMode;
    std::string expected;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failing case would be shown as raw bytes.
void PrintTo(const FilterCase& c, std::ostream* os) {
    *os << c.name;
}

class FilterTable : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterTable, KeepsTheTextThatCounts) {
    const FilterCase& c = GetParam();
    EXPECT_EQ(Filter(c.lines, c.linkMode), c.expected) << c.name;
}

// The state carries an open tag over the line end: after "text <a" the line feed is still inside
// the tag and is dropped, and text is kept again after the '>' of the next line. A '<' inside a
// tag opens nothing, so in "<<x>y" the first '>' closes the tag and y stays.
INSTANTIATE_TEST_SUITE_P(
    TagStripping, FilterTable,
    ::testing::Values(
        FilterCase{"plain tags", {"a <b>bold</b> word\n"}, false, "a bold word\n"},
        FilterCase{"tag across lines", {"text <a\n", "href=x>more\n"}, false, "text more\n"},
        FilterCase{"greater-than outside a tag", {"if 1 > 0 then"}, false, "if 1 > 0 then"},
        FilterCase{"no nesting", {"<<x>y"}, false, "y"}, FilterCase{"empty line", {""}, false, ""},
        FilterCase{"entities and CR kept", {"a&amp;b\r\n"}, false, "a&amp;b\r\n"},
        FilterCase{"script text kept", {"<script>var a = 1;</script>\n"}, false, "var a = 1;\n"},
        FilterCase{"high bytes kept", {"caf\xc3\xa9 <i>\xff</i>"}, false, "caf\xc3\xa9 \xff"}),
    CaseName<FilterCase>);

// A link gives the text from a '>' up to the next '<', with the '>' itself kept. In the focus case
// the matched part has 30 characters but the jump after a match is 34, so reading resumes at the p
// of Tip; the next '>' is the one of </A>, and nothing else is left.
INSTANTIATE_TEST_SUITE_P(
    LinkExtraction, FilterTable,
    ::testing::Values(
        FilterCase{"anchor",
                   {"<td><A HREF=\"/conseils/detail_conseils_42.html\">Buy now</A></td>"},
                   true,
                   ">Buy now"},
        FilterCase{"lower-case anchor",
                   {"<a href=\"/CONSEILS/detail_conseils_42.html\">Buy now</a>"},
                   true,
                   ">Buy now"},
        FilterCase{"no anchor drops the line", {"just some text\n"}, true, ""},
        FilterCase{"empty line", {""}, true, ""},
        FilterCase{
            "two blanks before HREF", {"<A  HREF=\"/conseils/detail_conseils_1\">x</A>"}, true, ""},
        FilterCase{"single quotes", {"<A HREF='/conseils/detail_conseils_1'>x</A>"}, true, ""},
        FilterCase{"attribute before HREF",
                   {"<A class=\"c\" HREF=\"/conseils/detail_conseils_1\">x</A>"},
                   true,
                   ""},
        FilterCase{"absolute target",
                   {"<A HREF=\"http://news.invalid/conseils/detail_conseils_1\">x</A>"},
                   true,
                   ""},
        FilterCase{
            "skip passes a short anchor", {"<A HREF=\"/conseils/focus/focus\">Tip</A>"}, true, ">"},
        FilterCase{
            "match too close to the end", {"xx<A HREF=\"/conseils/detail_conseils"}, true, ""},
        FilterCase{"pattern 1",
                   {"<A HREF=\"/infos/actualites/detail_actu_societes_9.html\">Big news</A>\n"},
                   true,
                   ">Big news"},
        FilterCase{"two links in a row",
                   {"<A HREF=\"/conseils/detail_conseils_1.html\">One</A>"
                    "<A HREF=\"/conseils/detail_conseils_2.html\">Two</A>"},
                   true,
                   ">One>Two"},
        FilterCase{
            "text continues on the next line",
            {"<A HREF=\"/conseils/detail_conseils_1.html\">First part\n", "second part</A>\n"},
            true,
            ">First part\n"}),
    CaseName<FilterCase>);

TEST(FilterMarkup, MarkerSwitchesToLinkExtractionFromItsOwnLine) {
    FilterState state;
    const std::string out = FilterLines(
        {"<p>before</p>\n", kMarkerLine + "<A HREF=\"/conseils/detail_conseils_7.html\">Tip</A>\n",
         "<b>after</b>\n"},
        state);
    // There is no line feed after Tip because the kept text stops at the '<' of </A>, and what
    // follows lies outside a link. The third line has no link, so it gives nothing.
    EXPECT_EQ(out, "before\n>Tip");
    EXPECT_TRUE(state.linkMode);
}

TEST(FilterMarkup, MarkerIsFoundWhateverItsCase) {
    std::string upper = kMarkerLine;
    for (char& c : upper) {
        // The cast to unsigned char is needed because toupper is undefined for negative values
        // other than EOF, which a signed char can hold.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    FilterState state;
    FilterLines({upper}, state);
    EXPECT_TRUE(state.linkMode);
}

TEST(FilterMarkup, LinkModeLeavesInTagAlone) {
    FilterState state;
    state.linkMode = true;
    state.inTag = true;
    // Tag stripping would leave this line with inTag false, since its last '>' closes the tag; the
    // flag staying true shows that link extraction does not write it.
    FilterLines({"<A HREF=\"/conseils/detail_conseils_1\">x</A>"}, state);
    EXPECT_TRUE(state.inTag);
}

TEST(FilterMarkup, AFreshStateStartsOutsideAnyTag) {
    FilterState first;
    EXPECT_EQ(FilterLines({"page one <unclosed"}, first), "page one ");
    // With this state reused, "page two" would vanish whole, as it has no '>' to close the tag.
    EXPECT_TRUE(first.inTag);
    FilterState second;  // the next page's fetch
    EXPECT_EQ(FilterLines({"page two"}, second), "page two");
}

}  // namespace

namespace {

// What tag stripping keeps, one byte at a time: everything outside a '<' and
// the next '>'.
std::string StripTagsOneByOne(const std::string& text, bool& inTag) {
    std::string kept;
    for (const char c : text) {
        if (inTag) {
            // The '>' that closes the tag is consumed here and not kept; a further '<' leaves the
            // state as it is.
            inTag = c != '>';
        } else if (c == '<') {
            inTag = true;
        } else {
            // A '>' outside a tag also comes here and is kept as text.
            kept += c;
        }
    }
    return kept;
}

// The tag stripper (a vector version where the machine has the instructions)
// must agree with a byte-by-byte walk on every text, with every starting
// state, whatever the length (block edges included).
TEST(StripTags, AgreesWithAByteByByteWalk) {
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so the upper half is used.
        return seed >> 16;
    };
    // The order matters: the draw below takes the first two entries as tag characters and the
    // other six as text.
    const char alphabet[] = {'<', '>', 'a', 'b', ' ', '\n', '\xe9', '/'};
    for (int round = 0; round < 3000; ++round) {
        const size_t length = next() % 300;
        std::string text(length, ' ');
        // Vary the density of tags from round to round.
        const unsigned specials = 1 + round % 7;
        for (char& c : text) {
            // With specials at 7, r from 0 to 6 gives a tag character: '<' for 0, 2, 4 and 6, '>'
            // for 1, 3 and 5. The values 7 to 15 give text.
            const unsigned r = next() % 16;
            c = r < specials ? alphabet[r % 2] : alphabet[2 + r % 6];
        }
        for (bool startInTag : {false, true}) {
            // StripTags writes over its input, so each starting state needs a new copy.
            std::string fast = text;
            bool fastState = startInTag;
            bool plainState = startInTag;
            char* fastEnd = StripTags(fast.data(), length, fastState);
            // The walk updates plainState while this line is evaluated, so the states can be
            // compared only after it.
            ASSERT_EQ(std::string(fast.data(), fastEnd), StripTagsOneByOne(text, plainState))
                << "text: " << text << " in tag: " << startInTag;
            ASSERT_EQ(fastState, plainState) << text;
        }
    }
}

// Link extraction jumps from one possible match to the next; it must keep
// exactly what testing every position in turn keeps.
std::string ExtractLinksOneByOne(const std::string& line) {
    const char* patterns[] = {"<A HREF=\"/infos/actualites/detail_actu_societes",
                              "<A HREF=\"/conseils/detail_conseils",
                              "<A HREF=\"/conseils/focus/focus"};
    std::string kept;
    size_t read = 0;
    while (read < line.size()) {
        bool match = false;
        for (const char* pattern : patterns) {
            match = match || CompareNoCase(line.c_str() + read, pattern,
                                           static_cast<int>(std::strlen(pattern))) == 0;
        }
        if (!match) {
            ++read;
            continue;
        }
        // The jump is the same 34 characters for each pattern, though they are 47, 34 and 30
        // characters long, so it can end before or after the end of the match.
        read = std::min(read + 34, line.size());
        const size_t close = line.find('>', read);
        // Reading stops on the '>' and not after it, which is why each kept piece starts with one.
        // With no '>' left the rest of the line is dropped.
        read = close == std::string::npos ? line.size() : close;
        const size_t open = line.find('<', read);
        const size_t stop = open == std::string::npos ? line.size() : open;
        kept += line.substr(read, stop - read);
        // The '<' is left unread because it may start the next link.
        read = stop;
    }
    return kept;
}

TEST(FilterMarkup, LinkExtractionKeepsWhatAPlainWalkKeeps) {
    // Whole links are mixed with near misses, such as a cut-off address or two blanks before HREF,
    // so that a jump often lands on a place that then fails to match.
    const char* pieces[] = {"<A HREF=\"/conseils/detail_conseils_7.html\">",
                            "<a href=\"/CONSEILS/focus/focus_2\">",
                            "<A HREF=\"/infos/actualites/detail_actu_societes_1.html\">",
                            "<A HREF=\"/",
                            "<a href=\"/other/",
                            "<A  HREF=\"/conseils/detail_conseils\">",
                            "Title text",
                            "</A>",
                            "<",
                            ">",
                            " ",
                            "\n",
                            "<td>",
                            "<A HREF=\"/conseils/"};
    std::uint32_t seed = 777;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    for (int round = 0; round < 4000; ++round) {
        std::string line;
        const unsigned count = next() % 14;
        for (unsigned i = 0; i < count; ++i) {
            line += pieces[next() % std::size(pieces)];
        }
        line.resize(std::min<size_t>(line.size(), 1023));
        EXPECT_EQ(Filter({line}, true), ExtractLinksOneByOne(line)) << line;
    }
}

TEST(FindNoCase, AgreesWithAPlainSearchOnLongTexts) {
    const std::string marker = MarkerUrl();
    // The marker starts at each offset from 0 to 69, so a search that works in blocks meets it at
    // many positions, across block edges too.
    for (size_t at = 0; at < 70; ++at) {
        std::string text(at, 'h');
        text += marker;
        text[at + 3] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[at + 3])));
        text += std::string(40, 's');
        // GoogleTest compares two char pointers by address here, so the match must be at this
        // exact place and not merely have equal text.
        EXPECT_EQ(FindNoCase(text.c_str(), marker.c_str()), text.c_str() + at) << at;
        text[at + marker.size() - 1] = 'x';  // break the last byte
        EXPECT_EQ(FindNoCase(text.c_str(), marker.c_str()), nullptr) << at;
    }
}

}  // namespace
