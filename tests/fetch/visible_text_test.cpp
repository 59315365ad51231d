// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "fetch/markup_filter.h"
#include "fetch/visible_text.h"
#include "tests/fetch/filter_lines.h"
#include "tests/support/case_name.h"

namespace {

// The visible-text filter over lines in turn with one state, as a fetch
// with the modern-web switch on does.
std::string VisibleLines(const std::vector<std::string>& lines, FilterState& state) {
    // The caller owns the state and gets it back as the last line left it. A new page needs a
    // fresh FilterState, or an open comment or tag from the page before would swallow its start.
    return FilterLines(lines, state, &FilterVisibleMarkup);
}

// The lines go to the filter one by one in this order, while the expected text is what all of them
// give together. A line feed belongs to a line only where the case writes it: "a \n" then "   b\n"
// gives "a b ".
struct VisibleCase {
    const char* name;
    std::vector<std::string> lines;
    std::string expected;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// VisibleCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const VisibleCase& c, std::ostream* os) {
    *os << c.name;
}

// The fixture holds nothing. Both tests below run for each case of the three instantiations, so a
// new case is checked as written and also cut at its inner places.
class VisibleTable : public ::testing::TestWithParam<VisibleCase> {};

TEST_P(VisibleTable, KeepsTheVisibleText) {
    const VisibleCase& c = GetParam();
    FilterState state;
    EXPECT_EQ(VisibleLines(c.lines, state), c.expected);
}

// The same page, cut into two lines at every place, gives the same text:
// no state is lost at a line end. (A cut right after a '<' that begins no
// tag drops that '<', so those places are left out.)
TEST_P(VisibleTable, GivesTheSameTextWhereverTheLinesAreCut) {
    // The case's own line ends are undone first, so that the cut under test is the only one.
    std::string page;
    for (const std::string& line : GetParam().lines) {
        page += line;
    }
    FilterState whole;
    // The reference is the filter's own output for the uncut page, not the case's expected text.
    // This test proves only that cutting changes nothing; whether the text is right is left to
    // KeepsTheVisibleText.
    const std::string expected = VisibleLines({page}, whole);
    // Starting at 1 and stopping before the size keeps both halves non-empty. A page of no bytes
    // or one byte has no cut to try and passes at once.
    for (std::size_t cut = 1; cut < page.size(); ++cut) {
        // Only the byte before the cut is looked at, so a '<' that does begin a tag is passed over
        // too. In "1 < 2" the cut after 3 bytes is skipped, since it would give "1 2".
        if (page[cut - 1] == '<') {
            continue;
        }
        FilterState state;
        EXPECT_EQ(VisibleLines({page.substr(0, cut), page.substr(cut)}, state), expected)
            << "cut after " << cut << " bytes";
    }
}

// What ends a raw element is the point of many cases. In the script-string case the first
// </script> ends the script although it stands in quotes, so the characters "; become text, the
// second </script> is dropped as a stray tag, and "after" follows. Templates nest instead: the
// first </template> closes only the inner one, so z is still dropped and w is the first text kept.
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
    CaseName<VisibleCase>);

// A comment may close on the dashes that opened it, so <!--> and <!---> are whole comments and x
// and y are kept. In "<!-- a ->b --->c" one dash before '>' is not enough, but the last three
// characters of ---> close it. Openers do not nest: the first --> ends the comment and leaves
// "b-->" as text.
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
    CaseName<VisibleCase>);

// Whether the last character kept was a blank must outlive both dropped markup and the line: the
// three blanks around the comment and the script in "a <!-- c --> <script>x</script> b" come out
// as one. An unquoted value ends at the first '>', so <img src=a>b>y leaves "b>y". In "<<x>y" the
// first '<' is text and the second begins a tag, which gives "<y".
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
    CaseName<VisibleCase>);

TEST(VisibleText, LessThanCutFromItsLineIsDropped) {
    FilterState state;
    // Uncut, the same bytes keep their '<' and give "1 < 2". Here the blank after 1 is kept, the
    // '<' goes with the end of its line, and the blank that opens the next line joins the one
    // already written.
    EXPECT_EQ(VisibleLines({"1 <", " 2"}, state), "1 2");
}

TEST(VisibleText, MarkerSwitchesToLinkExtraction) {
    FilterState state;
    // The address comes from MarkerUrl(), so the test follows the filter if the marker is changed.
    const std::string marker = std::string("<link href=\"") + MarkerUrl() + "\">\n";
    const std::string out =
        VisibleLines({"<p>before</p>\n", marker,
                      "<script>x</script><A HREF=\"/conseils/detail_conseils_7.html\">Tip</A>\n"},
                     state);
    // "before" and its blank come from the first line, read as visible text with its line feed
    // turned into a blank. The script's x after the marker does not show up either.
    EXPECT_EQ(out, "before >Tip");
    // Read after the third line, so it also shows that the mode stays on beyond the line that
    // switched it.
    EXPECT_TRUE(state.linkMode);
}

// Tags whose first bytes or attributes only look like the usual ones, and
// usual ones that come close: the block-wise reading must give for each
// what the byte-at-a-time one gives.
std::vector<std::string> LookAlikeTags() {
    // No expected text is given, as both users compare two tokenizers. The '>' inside many of
    // these makes a misreading visible: in <a b=c="d>e"> a reader that takes the quote as opening
    // a value goes on to the last '>', while one that does not ends the tag at the first and hands
    // on the rest as text. The short names share their first two letters with script, style,
    // noscript and template.
    return {
        "</ a=\"x>y\">",
        "<1 a=\"x>y\">",
        "<! a=\"x>y\">",
        "<sc>",
        "<st>",
        "<no>",
        "<te>",
        "<strong>",
        "<nobr>",
        "<TeMpLaTe >",
        "<a=\"x\" b=\"y>\">",
        "<a=\"x y=\"z>",
        "<a b =\' >\'>",
        "<a b\"=\'>\'>",
        "<a b=c=\"d>e\">",
        "<a b\f=\"x>y\">",
        "<a \xc3\xa9"
        "=\"x>y\">",
        "<a b\x01"
        "=\"x>y\">",
        "<a b=\"=>\" c=\"d\">",
        "<a=b c=\"d>e\">",
        "<a b=\"\"=\"c>d\">",
        "<a b= \"c>d\">",
        "<textarea>",
    };
}

// Random markup, cut into lines at random places, gives the same text from
// the block-at-a-time tokenizer as from the one that reads byte by byte.
// Mostly text and tags of the usual shape, so that long runs go the fast
// way and meet block and line ends at every place; now and then anything a
// tag, a comment or a raw-text element can be, and shapes of attributes that
// only look like the usual ones.
TEST(VisibleText, AgreesWithTheByteAtATimeTokenizer) {
    const std::vector<std::string> usual = {
        " ",
        "  ",
        "\n",
        "\t",
        "\r\n",
        "a",
        "word",
        "Text and more text, ",
        "x",
        "a>b",
        "&amp;",
        "caf\xc3\xa9",
        "<p>",
        "</p>",
        "<br/>",
        "<a href=\"/x.html\" class=\"c\">",
        "</a>",
        "<div class=\"a b\" data-x=\"1>2\">",
        "</div>",
        "<section id=\"s\">",
        "</section>",
        "<span title=\"=' <\">",
        "<svg width=\"1\"/>",
        "<T x=\"\">",
        "</SPAN >",
    };
    // The single characters matter through their neighbours: "<" followed by "word" makes a tag,
    // and a lone quote can land inside one. Openers such as <!-- or <script> stay open until a
    // matching piece happens to be drawn, so the long hidden stretches are tested as well.
    std::vector<std::string> rare = {
        "<",
        ">",
        "\"",
        "'",
        "=",
        "/",
        "-",
        "!",
        "?",
        "\f",
        "\v",
        "1 < 2",
        "<img src=x>",
        "<span title='q>r'>",
        "<i a b =\"c>d\">",
        "<x y=\"a\"=\"b>c\">",
        "<x y==\"a>b\">",
        "<x y/=\"a>b\">",
        "<i =\"a>b\">",
        "<x y=z\"q>",
        "<a=\"b>\">",
        "<x \"y>",
        "<b\"c>",
        "<script>",
        "</script>",
        "<SCRIPT type=\"t\">",
        "</script >",
        "<style>",
        "</STYLE>",
        "<noscript>",
        "</noscript>",
        "<template>",
        "</template>",
        "<scriptx>",
        "<stylesheet>",
        "<textarea>",
        "<!--",
        "-->",
        "--!>",
        "<!-->",
        "<!DOCTYPE html>",
        "<?xml?>",
        "</ x>",
        "</>",
        "<!---->",
        "<!--<script>",
    };
    // This must come before pickRare is built, because its upper bound is taken from the size of
    // the list at that moment.
    for (const std::string& tag : LookAlikeTags()) {
        rare.push_back(tag);
    }
    // The fixed seed makes a failure repeat on the next run. The standard fixes the engine's
    // numbers but not how the distributions use them, so another standard library may build other
    // pages.
    std::mt19937 random(20261224);
    std::uniform_int_distribution<std::size_t> pickUsual(0, usual.size() - 1);
    std::uniform_int_distribution<std::size_t> pickRare(0, rare.size() - 1);
    std::uniform_int_distribution<int> percent(0, 99);
    for (int page = 0; page < 400; ++page) {
        std::string text;
        const int count = std::uniform_int_distribution<int>(1, 400)(random);
        // Pages 0, 3, 6 and so on draw about one rare piece in a hundred, the next ones five, the
        // others twenty.
        const int rarePercent = page % 3 == 0 ? 1 : page % 3 == 1 ? 5 : 20;
        for (int i = 0; i < count; ++i) {
            text +=
                percent(random) < rarePercent ? rare[pickRare(random)] : usual[pickUsual(random)];
        }
        // Lines as long as a fetch hands over, or shorter.
        const int longest = page % 4 == 0 ? 1500 : page % 4 == 1 ? 300 : 70;
        // The line limit goes by page % 4 and the rare share by page % 3, so the twelve pairings
        // come round every twelve pages. Page 5, for example, has 20 percent rare pieces and lines
        // of up to 300 bytes. The lower bound of 1 keeps the loop below moving.
        std::uniform_int_distribution<int> lineLength(1, longest);
        // Both states live as long as the page and are carried from line to line, each by its own
        // tokenizer.
        VisibleTextState fast;
        VisibleTextState plain;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t n =
                std::min(text.size() - at, static_cast<std::size_t>(lineLength(random)));
            std::string a = text.substr(at, n);
            // The filters write over the buffer they read, so each needs its own copy, and the
            // failure message takes the line from text again.
            std::string b = a;
            // The filter returns the end of what it kept, so its distance from the start of the
            // buffer is the new length.
            a.resize(
                static_cast<std::size_t>(FilterVisibleText(a.data(), a.size(), fast) - a.data()));
            b.resize(static_cast<std::size_t>(FilterVisibleTextPlain(b.data(), b.size(), plain) -
                                              b.data()));
            ASSERT_EQ(a, b) << "page " << page << ", line at " << at << ": " << text.substr(at, n);
            // Equal text can hide a difference in state, for instance when a line ends inside a
            // tag. Comparing the modes after each line reports it where it arises and not some
            // lines later.
            ASSERT_EQ(fast.mode, plain.mode) << "page " << page << ", line at " << at;
            at += n;
        }
    }
}

// Each shape that only looks like a usual tag, and each that must be read
// byte by byte, at every place across the end of a 64-byte block, behind
// text and behind a tag: the state a block hands to the next is complete.
TEST(VisibleText, AgreesWithTheByteAtATimeTokenizerAcrossBlockEnds) {
    // The last shape has an attribute name of 1100 bytes, which covers at least sixteen whole
    // blocks wherever it starts, so a tag must also survive blocks that hold neither its start nor
    // its end.
    std::vector<std::string> shapes = {
        "<img src=x>",
        "<x y=z\"q>r\">",
        "<x y=a=\"b>c\">",
        "<i a b =\"c>d\">",
        "<x y=\"a\"=\"b>c\">",
        "<x y/=\"a>b\">",
        "<i =\"a>b\">",
        "<x y==\"a>b\">",
        "<a=\"b>\">",
        "<b\"c>d\">",
        "<a href=\"/x\" title=\"1>0\">",
        "<script>a<b>c</script>",
        "<style>p</style >",
        "<!-- c -->",
        "1 < 2",
        "a\"b",
        "<template>x</template>",
        "<div " + std::string(1100, 'd') + "=\"v\">",
    };
    for (const std::string& tag : LookAlikeTags()) {
        shapes.push_back(tag);
    }
    for (const std::string& shape : shapes) {
        for (const std::string& before : {std::string("t "), std::string("<p class=\"k\">")}) {
            // The shape starts at pad + 3 behind "t " and at pad + 14 behind the tag of 13 bytes.
            // The 140 steps therefore move it over the block ends at 64 and 128 in both settings.
            for (std::size_t pad = 0; pad < 140; ++pad) {
                // The words and the tag behind the shape show a wrong end of it: they go missing
                // if it is read as too long, and bytes of the shape appear if it is read as too
                // short.
                std::string line =
                    before + std::string(pad, 'w') + " " + shape + " after <b>x</b>\n";
                std::string plain = line;
                VisibleTextState fastState;
                VisibleTextState plainState;
                line.resize(static_cast<std::size_t>(
                    FilterVisibleText(line.data(), line.size(), fastState) - line.data()));
                plain.resize(static_cast<std::size_t>(
                    FilterVisibleTextPlain(plain.data(), plain.size(), plainState) - plain.data()));
                ASSERT_EQ(line, plain) << shape << " after " << pad << " bytes";
            }
        }
    }
    // A tag's first bytes as the last ones of a line, whatever block they
    // fall in; each line in a buffer of its own length, so that a read past
    // it is an error under the address sanitizer.
    for (const std::string ending : {"<",
                                     "</",
                                     "<a",
                                     "</b",
                                     "<sc",
                                     "<!",
                                     "<!-",
                                     "<a x=\"",
                                     "</spa",
                                     "<br/>",
                                     "<p >",
                                     "</p >",
                                     "<p\n>",
                                     "<script>",
                                     "<TEMPLATE>",
                                     "<noscript>",
                                     "<scriptx>",
                                     "<abcdefgh>",
                                     "<abcdefghi>",
                                     "x <p> y </p>  z ",
                                     "</template>a",
                                     "<template>x</template> y"}) {
        for (std::size_t pad = 0; pad < 140; ++pad) {
            // With the ending "<" a pad of 61 puts it at offset 63, the last byte of a block and
            // of the line; a pad of 62 makes it the only byte of the next block.
            const std::string text = "t " + std::string(pad, 'w') + ending;
            // A std::string would keep a null after its text, and a read of one byte too many
            // would go unnoticed there.
            std::vector<char> fast(text.begin(), text.end());
            std::vector<char> plain = fast;
            VisibleTextState fastState;
            VisibleTextState plainState;
            // The string is built from the range between the two pointers, after the filter has
            // run, so it copies the filtered bytes.
            const std::string kept(fast.data(),
                                   FilterVisibleText(fast.data(), fast.size(), fastState));
            const std::string expected(
                plain.data(), FilterVisibleTextPlain(plain.data(), plain.size(), plainState));
            ASSERT_EQ(kept, expected) << ending << " after " << pad << " bytes";
            // Endings such as an unfinished tag add nothing to the text, so only the mode can tell
            // whether both tokenizers stopped in the same place.
            ASSERT_EQ(fastState.mode, plainState.mode) << ending << " after " << pad << " bytes";
        }
    }
}

}  // namespace
