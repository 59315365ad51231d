// SPDX-License-Identifier: MIT
// The page text of the modern-web switch, fetched from a loopback https
// server: what of a page counts and how it is laid out, how its encoding
// is found, and the entry's rules.
#include <gtest/gtest.h>

#include <string>

#include "fetch/page_rules.h"
#include "tests/fetch/fetch_harness.h"
#include "tests/support/http_server.h"
#include "tests/support/suite_certificates.h"
#include "tests/support/utf16_bytes.h"

namespace {

class PageTextTest : public WithSuiteCertificates<testing::Test> {
protected:
    // Serves body at path and fetches it with the switch on and rules.
    FetchOutcome FetchPageText(const std::string& path, const std::string& body,
                               const PageRules& rules = {},
                               const std::string& contentType = "text/html") {
        m_server.ServePage(path, body, contentType);
        FetchOptions options;
        options.modernWeb = true;
        options.rules = &rules;
        return Fetch(m_server.Url(path), options);
    }

    LoopbackHttpServer m_server{Certificates().Trusted()};
};

struct TextCase {
    const char* what;
    const char* body;
    const char* text;
    const char* contentType = "text/html";
};

TEST_F(PageTextTest, ThePageGivesTheTextABrowserShows) {
    const TextCase cases[] = {
        {"the title first, a line per block",
         "<html><head><title> My  page </title></head><body><h1>Head</h1>"
         "<p>One <b>bold</b> word</p><div>Two<br>lines</div><ul><li>a</li><li>b</li></ul>"
         "<section>s</section><article>t</article><blockquote>q</blockquote></body></html>",
         "My page\nHead\nOne bold word\nTwo\nlines\na\nb\ns\nt\nq\n"},
        {"table cells by tab, rows by line",
         "<table><tr><th>Name</th><th>Price</th></tr><tr><td>Tea</td><td> 3 </td></tr></table>",
         "Name\tPrice\nTea\t3\n"},
        {"pre keeps its line breaks and blanks", "<p>x</p><pre>  a  b\n\n c\n</pre><p>y</p>",
         "x\n  a  b\n c\ny\n"},
        {"blanks are kept only inside pre", "<pre>a</pre><p>c   d</p>", "a\nc d\n"},
        {"an svg's title is no page title",
         "<body><svg><title>Icon</title><text>drawn</text></svg><p>x</p></body>", "drawn\nx\n"},
        {"an svg's title before the page's",
         "<body><svg><title>Icon</title></svg><title>Page</title><p>x</p></body>", "Page\nx\n"},
        {"blanks collapsed, empty lines dropped",
         "<div>\n\n  <p>  spaced \t out  </p>\n <p> </p><p>&nbsp;</p></div>", "spaced out\n"},
        {"script, style and the like, and comments, left out",
         "<p>seen</p><script>s()</script><style>p{}</style><noscript>ns</noscript>"
         "<template>t</template><iframe>if</iframe><noembed>ne</noembed>"
         "<noframes>nf</noframes><object>ob</object><!-- comment --><p>too</p>",
         "seen\ntoo\n"},
        {"hidden and display:none do not count",
         "<p hidden>h</p><div style=\"color:red; DISPLAY : none\">d</div>"
         "<span style=\"visibility:hidden\">v</span><p>shown</p>",
         "shown\n"},
        {"character references decoded", "<p>Fish &amp; chips &#38; peas &rsquo;&nbsp;x &#x41;</p>",
         "Fish & chips & peas \xE2\x80\x99 x A\n"},
        {"a Windows-1252 page declared in its meta",
         "<html><head><meta charset=\"windows-1252\"><title>Caf\xE9</title></head>"
         "<body><p>\x93q\x94 \x80 na\xEFve</p></body></html>",
         "Caf\xC3\xA9\n\xE2\x80\x9Cq\xE2\x80\x9D \xE2\x82\xAC na\xC3\xAFve\n"},
        {"the Content-Type's charset wins over the page's",
         "<meta charset=\"utf-8\"><p>caf\xE9 \x93q\x94</p>",
         "caf\xC3\xA9 \xE2\x80\x9Cq\xE2\x80\x9D\n", "text/html; charset=\"Windows-1252\""},
        {"the Content-Type's UTF-8 wins over the page's Windows-1252",
         "<meta charset=\"windows-1252\"><p>caf\xC3\xA9</p>", "caf\xC3\xA9\n",
         "text/html; charset=utf-8"},
        {"Latin-1 is read as Windows-1252", "<p>\x93q\x94 caf\xE9</p>",
         "\xE2\x80\x9Cq\xE2\x80\x9D caf\xC3\xA9\n", "text/html;charset=iso-8859-1"},
        {"undeclared bytes that are not UTF-8 read as Windows-1252",
         "<p>\x93quoted\x94 caf\xE9</p>", "\xE2\x80\x9Cquoted\xE2\x80\x9D caf\xC3\xA9\n"},
        {"UTF-8 as it stands", "<p>caf\xC3\xA9 \xE2\x82\xAC</p>", "caf\xC3\xA9 \xE2\x82\xAC\n"},
        {"a byte the parser passes on as it came", "<p>a<\xFE", "a<\xC3\xBE\n"},
        {"bytes Windows-1252 leaves undefined",
         "<meta charset=\"windows-1252\"><p>a\x81"
         "b \x93</p>",
         "a\xC2\x81"
         "b \xE2\x80\x9C\n"},
    };
    int n = 0;
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.what);
        const FetchOutcome outcome =
            FetchPageText("/p" + std::to_string(n++), c.body, {}, c.contentType);
        ASSERT_EQ(outcome.result, kFetchOk) << outcome.diagnostics;
        EXPECT_EQ(outcome.text, c.text);
        EXPECT_EQ(outcome.length, static_cast<int>(outcome.text.size()));
    }
}

// A byte-order mark names the charset whatever the Content-Type and the
// page's own declaration say; the header of a later Content-Type counts.
TEST_F(PageTextTest, TheCharsetComesFromTheMarkThenTheLastContentType) {
    const std::string utf16 =
        Utf16Bytes(u"<meta charset=\"windows-1252\"><title>Notes</title><p>Tea costs 3</p>");
    for (const char* contentType : {"text/html", "text/html; charset=windows-1252"}) {
        SCOPED_TRACE(contentType);
        m_server.ServePage("/utf16", utf16, contentType);
        FetchOptions options;
        options.modernWeb = true;
        const FetchOutcome outcome = Fetch(m_server.Url("/utf16"), options);
        ASSERT_EQ(outcome.result, kFetchOk) << outcome.diagnostics;
        EXPECT_EQ(outcome.text, "Notes\nTea costs 3\n");
    }

    // UTF-8 bytes: read as Windows-1252 only while that charset counts.
    const std::string cafe = "<p>caf\xC3\xA9</p>";
    const std::pair<const char*, const char*> headers[] = {
        {"Content-Type: text/html; charset=windows-1252\r\nContent-Type: text/html\r\n",
         "caf\xC3\xA9\n"},
        {"Content-Type: text/html\r\nContent-Type: text/html; charset=windows-1252\r\n",
         "caf\xC3\x83\xC2\xA9\n"},
    };
    for (const auto& [lines, text] : headers) {
        SCOPED_TRACE(lines);
        m_server.Serve("/twice", ScriptedReply::Page(cafe, 200, lines));
        FetchOptions options;
        options.modernWeb = true;
        const FetchOutcome outcome = Fetch(m_server.Url("/twice"), options);
        ASSERT_EQ(outcome.result, kFetchOk) << outcome.diagnostics;
        EXPECT_EQ(outcome.text, text);
    }
}

// Old pages that never close a tag nest deeper than the parser's default
// limit; they are read whole. A page its declared charset cannot read is
// a failure, not the text up to the first such byte.
TEST_F(PageTextTest, DeepPagesAreReadWholeAndUnreadableOnesFail) {
    std::string deep;
    for (int i = 0; i < 3000; ++i) {
        deep += "<font size=2>";
    }
    const FetchOutcome outcome = FetchPageText("/deep", deep + "end</p>");
    EXPECT_EQ(outcome.result, kFetchOk);
    EXPECT_EQ(outcome.text, "end\n");

    const FetchOutcome broken = FetchPageText(
        "/sjis", "<p>before</p><p>\x82\xA0 \xFF\xFF after</p>", {}, "text/html; charset=Shift_JIS");
    EXPECT_EQ(broken.result, kFetchFailed);
    EXPECT_NE(broken.diagnostics.find("Error: the page could not be read to its end"),
              std::string::npos)
        << broken.diagnostics;
}

// The same text written another way is the same text; two digits or two
// words that trade places are another.
TEST_F(PageTextTest, ReferencesGiveTheSameTextAndSwapsAnother) {
    const auto text = [&](const char* body) {
        static int n = 0;
        return FetchPageText("/s" + std::to_string(n++), body).text;
    };
    EXPECT_EQ(text("<p>Fish &amp; chips, it&rsquo;s 12</p>"),
              text("<p>Fish &#38; chips,  it&#8217;s\n12</p>"));
    EXPECT_NE(text("<p>Price 12</p>"), text("<p>Price 21</p>"));
    EXPECT_NE(text("<p>A beat B</p>"), text("<p>B beat A</p>"));
}

const char kShop[] =
    "<html><head><title>Shop</title></head><body>\n"
    "<nav class=\"menu top\"><a href=\"/a\">Home</a></nav>\n"
    "<div id=\"main\"><h2 class=\"price\">Tea 3</h2><p data-x=\"1\">Kept text</p>\n"
    "<ul class=\"related\"><li>Rotating 1</li><li>Rotating 2</li></ul>\n"
    "<p class=\"counter\">1234 visitors</p></div>\n"
    "<footer><p>Foot</p></footer></body></html>\n";

TEST_F(PageTextTest, EachRuleKindShapesTheText) {
    struct RuleCase {
        PageRules rules;
        const char* text;
    };
    const RuleCase cases[] = {
        {{"#main", "", ""}, "Tea 3\nKept text\nRotating 1\nRotating 2\n1234 visitors\n"},
        {{"footer p, .price", "", ""}, "Tea 3\nFoot\n"},  // in document order
        {{"div > p", "", ""}, "Kept text\n1234 visitors\n"},
        {{"body p", "", ""}, "Kept text\n1234 visitors\nFoot\n"},
        {{"P[DATA-X=\"1\"]", "", ""}, "Kept text\n"},
        {{"nav[class~=menu] a", "", ""}, "Home\n"},
        {{"[data-x]", "", ""}, "Kept text\n"},
        {{"#main, #main li", "", ""}, "Tea 3\nKept text\nRotating 1\nRotating 2\n1234 visitors\n"},
        {{"//a/@href", "", ""}, "/a\n"},
        {{"(//li)[2]", "", ""}, "Rotating 2\n"},
        {{"//p[@class='counter']/text()", "", ""}, "1234 visitors\n"},
        {{"(count(//li))", "", ""}, "2\n"},
        {{"", ".related, nav", ""}, "Shop\nTea 3\nKept text\n1234 visitors\nFoot\n"},
        {{"", "//footer", ""},
         "Shop\nHome\nTea 3\nKept text\nRotating 1\nRotating 2\n"
         "1234 visitors\n"},
        {{"", "", "^\\d+ visitors$"},
         "Shop\nHome\nTea 3\nKept text\nRotating 1\nRotating 2\n"
         "Foot\n"},
        {{"#main", "ul", "visitors"}, "Tea 3\nKept text\n"},
        // What is left out stays out, even where watched.
        {{"li, .price", ".related", ""}, "Tea 3\n"},
        {{"//li/text()", "ul", ""}, ""},
        {{".price, footer", "h2", ""}, "Foot\n"},
    };
    int n = 0;
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(PageRulesText(c.rules));
        const FetchOutcome outcome = FetchPageText("/r" + std::to_string(n++), kShop, c.rules);
        ASSERT_EQ(outcome.result, kFetchOk) << outcome.diagnostics;
        EXPECT_EQ(outcome.text, c.text);
    }
}

// A rule that cannot be used fails before any request, with a line that
// names it; a watch-only rule that matches nothing fails once the page is
// read.
TEST_F(PageTextTest, RulesThatFailSayWhy) {
    struct FailCase {
        PageRules rules;
        const char* line;  // the start of the last diagnostic line
        bool requested;
    };
    const FailCase cases[] = {
        {{"div >", "", ""},
         "Error: the rule WatchOnly=div > is not understood: the combinator `>` at character 5 "
         "is followed by no selector",
         false},
        {{"a:hover", "", ""},
         "Error: the rule WatchOnly=a:hover is not understood: `:hover` is a state of a page "
         "being looked at; it matches nothing here",
         false},
        {{"", "//div[", ""}, "Error: the rule LeaveOut=//div[ is not understood: ", false},
        {{"", "", "(unclosed"},
         "Error: the rule IgnoreLines=(unclosed is not understood: missing closing parenthesis",
         false},
        {{"#nothing", "", ""}, "Error: nothing on the page matches #nothing", true},
        {{"//p[nosuch()]", "", ""},
         "Error: the rule WatchOnly=//p[nosuch()] could not be applied: ",
         true},
        {{"//aside", "", ""}, "Error: nothing on the page matches //aside", true},
    };
    int n = 0;
    for (const FailCase& c : cases) {
        SCOPED_TRACE(PageRulesText(c.rules));
        const std::string path = "/f" + std::to_string(n++);
        const FetchOutcome outcome = FetchPageText(path, kShop, c.rules);
        EXPECT_EQ(outcome.result, kFetchFailed);
        EXPECT_EQ(outcome.length, kLengthUntouched);
        const std::size_t last = outcome.diagnostics.rfind('\n', outcome.diagnostics.size() - 2);
        const std::string line =
            outcome.diagnostics.substr(last == std::string::npos ? 0 : last + 1);
        EXPECT_EQ(line.rfind(c.line, 0), 0u) << line;
        EXPECT_EQ(m_server.RequestCount(path), c.requested ? 1 : 0);
        EXPECT_EQ(CheckPageRules(c.rules).empty(), c.requested);
    }
}

}  // namespace
