// SPDX-License-Identifier: MIT
// The page text made from markup directly, without a server: the text
// streamed without a tree against the tree's walk, the charset a byte-order
// mark names, and the bounds on what a page may hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/watch_table.h"
#include "fetch/fetch_page.h"
#include "fetch/html_text.h"
#include "fetch/page_rules.h"
#include "tests/support/process_status.h"
#include "tests/support/utf16_bytes.h"

namespace {

struct Text {
    int result = -1;
    std::string text;
    std::string error;
};

// The text of markup fed in pieces of piece bytes.
Text TextOf(const std::string& markup, const PageRules& rules = {}, const std::string& charset = "",
            std::size_t piece = 1023, unsigned capacity = 1u << 16) {
    CCompiledPageRules compiled;
    Text out;
    if (!compiled.Compile(rules, out.error)) {
        ADD_FAILURE() << out.error;
        return out;
    }
    std::vector<char> buffer(capacity);
    CHtmlText html(charset, compiled, buffer.data(), capacity);
    for (std::size_t at = 0; at < markup.size(); at += piece) {
        const std::size_t length = std::min(piece, markup.size() - at);
        if (!html.Feed(markup.data() + at, static_cast<unsigned>(length))) {
            out.error = html.Refusal();
            out.result = out.error.empty() ? kFetchNoRoom : kFetchFailed;
            return out;
        }
    }
    unsigned length = 0;
    out.result = html.Finish(length, out.error);
    if (out.result == kFetchOk) {
        EXPECT_EQ(buffer[length], '\0');
        out.text.assign(buffer.data(), length);
    }
    return out;
}

// A leave-out rule that matches nothing: the page's tree is built and
// walked, and the text is the whole page's.
const PageRules kTreeWalk{"", "//*[false()]", ""};

void ExpectStreamIsWalk(const std::string& markup, const std::string& what) {
    SCOPED_TRACE(what);
    const Text streamed = TextOf(markup);
    const Text walked = TextOf(markup, kTreeWalk);
    EXPECT_EQ(streamed.result, walked.result);
    EXPECT_TRUE(streamed.text == walked.text) << "streamed:\n"
                                              << streamed.text.substr(0, 2000) << "\nwalked:\n"
                                              << walked.text.substr(0, 2000);
}

TEST(HtmlTextTest, TheStreamedTextIsTheTreeWalksText) {
    const char* const cases[] = {
        "<title>T</title><p>a</p>",
        "<p>before<title>Late</title>after</p><p>x</p>",
        "<td>a</td><title>T</title><td>b</td>",
        "<svg><title>Icon</title></svg><p>x</p><title>Page</title>",
        "<noscript><title>Hidden title</title></noscript><p>x</p>",
        "<title>a<b>b</b> <script>c</script></title><title>second</title>",
        "<pre>a\n  b</pre><p>c   d</p>",
        "<pre>a<pre>b\n</pre>c\nd</pre>e\nf",
        "<p>a<br>b<hr>c</p><table><tr><td>1<td>2<tr><th>3</table>",
        "<div hidden>h<p>x</p></div><p style='display:none'>n</p><p>y</p>",
        "<html><body><p>a</p></body></html><p>after the end</p>",
        "<!DOCTYPE html><html><body><p>a</p></body></html><p>after the end</p>",
        "<!-- first --><html><body><p>a</p></body></html><p>after</p>",
        "</html>text<p>x",
        "<p>a</p></body></html>  \n <div>b</div>",
        "<?xml version='1.0'?><p>pi first</p>",
        "text before any tag<p>x</p>",
        "<head><title>t</title></head><frameset><frame></frameset>",
        "<p>caf\xE9 \x93q\x94</p>",
        "<meta charset=\"windows-1252\"><p>caf\xE9</p>",
        "<p>a&nbsp;&nbsp;b &amp; &#x41;&unknown; &#0;</p>",
        "<script>if (a < b) x()</script><style>p{}</style><p>z</p>",
        "<p>a<font><font><font>deep</p>",
        "<p "
        "x:hidden>a</p><svg:svg><title>T</title></svg:svg><o:p>c</o:p><a:b:c>d</a:b:c><p:>f</p:>",
        "<ul><li>one<li>two</ul><select><option>o1<option>o2</select>",
        "",
        "   ",
    };
    for (const char* markup : cases) {
        ExpectStreamIsWalk(markup, markup);
    }
    // Pages written by people and tools: the HTML manuals on this machine.
    int pages = 0;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator("/usr/share/doc", error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_regular_file() || it->path().extension() != ".html" ||
            it->file_size() > (4u << 20)) {
            continue;
        }
        std::ifstream file(it->path(), std::ios::binary);
        std::ostringstream markup;
        markup << file.rdbuf();
        ExpectStreamIsWalk(markup.str(), it->path().string());
        ++pages;
    }
    std::cout << pages << " pages of /usr/share/doc compared\n";
}

// A page cut into two pieces at every byte, and into pieces of one byte:
// an end tag of a script or a style that the cut splits still ends it, and
// the text after it is the page's.
TEST(HtmlTextTest, ATagSplitBetweenPiecesIsReadAsOne) {
    const std::string markup =
        "<html><head><style>p { color: red }</style><script>var a = 1 < 2;</script></head>"
        "<body><p>after <b>the</b> tags</p><!-- c --><p>end</p></body></html>";
    const std::string whole = "after the tags\nend\n";
    for (const PageRules& rules : {PageRules{}, kTreeWalk}) {
        for (std::size_t cut = 1; cut < markup.size(); ++cut) {
            SCOPED_TRACE("cut at " + std::to_string(cut));
            CCompiledPageRules compiled;
            std::string error;
            ASSERT_TRUE(compiled.Compile(rules, error)) << error;
            std::vector<char> buffer(1024);
            CHtmlText html("", compiled, buffer.data(), 1024);
            ASSERT_TRUE(html.Feed(markup.data(), static_cast<unsigned>(cut)));
            ASSERT_TRUE(html.Feed(markup.data() + cut, static_cast<unsigned>(markup.size() - cut)));
            unsigned length = 0;
            ASSERT_EQ(html.Finish(length, error), kFetchOk) << error;
            EXPECT_EQ(std::string(buffer.data(), length), whole);
        }
        EXPECT_EQ(TextOf(markup, rules, "", 1).text, whole);
    }
}

// The body starts with a byte-order mark: the mark's charset wins over the
// Content-Type's and over the page's own declaration, and the mark itself
// is no text.
TEST(HtmlTextTest, AByteOrderMarkNamesTheCharset) {
    const std::u16string page16 = u"<meta charset=\"windows-1252\"><p>caf\u00E9 \u20AC</p>";
    const std::string page8 = "<meta charset=\"windows-1252\"><p>caf\xC3\xA9 \xE2\x82\xAC</p>";
    const std::string plain16 = "<p>caf\xC3\xA9 \xE2\x82\xAC</p>";
    struct Mark {
        const char* name;
        std::string withMeta;
        std::string withoutMeta;
        const char* agreeing;
        const char* contradicting;
    };
    const Mark marks[] = {
        {"UTF-8", "\xEF\xBB\xBF" + page8, "\xEF\xBB\xBF" + plain16, "utf-8", "windows-1252"},
        {"UTF-16LE", Utf16Bytes(page16, true), Utf16Bytes(u"<p>caf\u00E9 \u20AC</p>", true),
         "utf-16le", "utf-8"},
        {"UTF-16BE", Utf16Bytes(page16, false), Utf16Bytes(u"<p>caf\u00E9 \u20AC</p>", false),
         "utf-16be", "windows-1252"},
    };
    for (const Mark& mark : marks) {
        for (const char* header : {"", mark.agreeing, mark.contradicting}) {
            for (const bool meta : {true, false}) {
                for (const std::size_t piece : {std::size_t{1}, std::size_t{1023}}) {
                    SCOPED_TRACE(std::string(mark.name) + ", header charset \"" + header +
                                 "\", meta " + (meta ? "windows-1252" : "none") + ", pieces of " +
                                 std::to_string(piece));
                    const Text text =
                        TextOf(meta ? mark.withMeta : mark.withoutMeta, {}, header, piece);
                    ASSERT_EQ(text.result, kFetchOk) << text.error;
                    EXPECT_EQ(text.text, "caf\xC3\xA9 \xE2\x82\xAC\n");
                }
            }
        }
    }
    // Without a mark the bytes are the page's, the first ones included.
    EXPECT_EQ(TextOf("\xEF\xBBx<p>y</p>").text, "\xC3\xAF\xC2\xBBx\ny\n");
    EXPECT_EQ(TextOf("\xFF").text, "\xC3\xBF\n");
}

// A page may hold 32 MiB of markup, and the text may fill the page buffer;
// what is not shown does not count towards the text's room.
TEST(HtmlTextTest, TheBoundsOfMarkupAndTextAreExact) {
    const std::size_t kMarkup = CHtmlText::kMaxMarkupBytes;
    std::string markup = "<p>a</p>";
    while (markup.size() + 7 <= kMarkup) {
        markup += "<i></i>";
    }
    markup.resize(kMarkup, ' ');
    const Text most = TextOf(markup);
    EXPECT_EQ(most.result, kFetchOk) << most.error;
    EXPECT_EQ(most.text, "a\n");
    markup += ' ';
    const Text more = TextOf(markup);
    EXPECT_EQ(more.result, kFetchFailed);
    EXPECT_EQ(more.error, "Error: the page is larger than 32 MB");

    // The large page buffer takes a text of 8 MiB, its line feed included.
    const std::size_t kText = kLargePageBufferSize - 1;
    const std::string full = "<p>" + std::string(kText - 1, 'x') + "</p>";
    const Text fits = TextOf(full, {}, "", 1023, kLargePageBufferSize);
    EXPECT_EQ(fits.result, kFetchOk);
    EXPECT_EQ(fits.text.size(), kText);
    EXPECT_EQ(TextOf("<p>y" + full, {}, "", 1023, kLargePageBufferSize).result, kFetchNoRoom);

    // Text that is not shown, however long, leaves the room alone.
    const std::string hiddenText(2u << 20, 'h');
    const char* const hiders[] = {"<div style=\"display: none\">", "<div hidden>",
                                  "<div style=\"visibility:hidden\">", "<script>", "<noscript>"};
    for (const char* hider : hiders) {
        SCOPED_TRACE(hider);
        const std::string page = std::string("<p>shown</p>") + hider + hiddenText + "<b>" +
                                 hiddenText + "</b></div></script></noscript><p>end</p>";
        const Text text = TextOf(page, {}, "", 1023, 1u << 16);
        EXPECT_EQ(text.result, kFetchOk);
        EXPECT_EQ(text.text, "shown\nend\n");
    }
}

// The parser lets go of the markup it has read while it looks for the end
// of a comment: the text after the comment is still written as it arrives,
// not held back until the page ends.
TEST(HtmlTextTest, TextAfterACommentIsWrittenAsItArrives) {
    std::string markup;
    while (markup.size() + 7 <= 262150) {
        markup += "<p></p>";
    }
    markup.resize(262150, ' ');
    markup += "<!--" + std::string(1500, 'c') + "--><p>after</p>";
    while (markup.size() < (1u << 20)) {
        markup += "<p></p>";
    }
    const CCompiledPageRules rules;
    std::vector<char> buffer(1u << 16, '\0');
    CHtmlText html("", rules, buffer.data(), static_cast<unsigned>(buffer.size()));
    for (std::size_t at = 0; at < markup.size(); at += 1023) {
        ASSERT_TRUE(html.Feed(markup.data() + at, static_cast<unsigned>(std::min<std::size_t>(
                                                      1023, markup.size() - at))));
    }
    EXPECT_EQ(std::string(buffer.data()), "after\n");
    unsigned length = 0;
    std::string error;
    EXPECT_EQ(html.Finish(length, error), kFetchOk);
    EXPECT_EQ(std::string(buffer.data(), length), "after\n");
}

// 32 MiB of bare tags and comments: without rules the text comes without a tree, so the
// page costs the parser's window on it; with a rule that needs the tree,
// the tree's nodes are bounded and the page is refused with a reason.
TEST(HtmlTextTest, APageOfBareTagsBuildsNoTreeWithoutRulesAndABoundedOneWithThem) {
    // Tags, and every 66 KB a comment that spans pieces, so that the parser
    // is often between the pieces of one when it lets go of what it read.
    std::string block;
    while (block.size() < 63000) {
        block += "<p>";
    }
    block += "<!--" + std::string(3000, 'c') + "-->";
    constexpr std::size_t kPiece = 1023;
    std::vector<char> buffer(kLargePageBufferSize, '\x7f');  // touched: counted from here on
    struct Case {
        PageRules rules;
        int result;
        std::string error;
        long mostKiB;
    };
    const Case cases[] = {
        {{}, kFetchOk, "", 16 << 10},
        {{"", "nav", ""},
         kFetchFailed,
         "Error: the page is too large for its rules: its tree would take more than 64 MB",
         96 << 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(PageRulesText(c.rules));
        CCompiledPageRules compiled;
        std::string error;
        ASSERT_TRUE(compiled.Compile(c.rules, error));
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = StatusKiB("VmRSS:");
        int result = kFetchOk;
        {
            CHtmlText html("", compiled, buffer.data(), kLargePageBufferSize);
            std::string piece(kPiece, ' ');
            for (std::size_t fed = 0; fed + kPiece <= CHtmlText::kMaxMarkupBytes; fed += kPiece) {
                for (std::size_t i = 0; i < kPiece; ++i) {
                    piece[i] = block[(fed + i) % block.size()];
                }
                if (!html.Feed(piece.data(), static_cast<unsigned>(kPiece))) {
                    result = kFetchFailed;
                    error = html.Refusal();
                    break;
                }
            }
            unsigned length = 0;
            if (result == kFetchOk) {
                result = html.Finish(length, error);
                EXPECT_EQ(length, 0u);
            }
        }
        const long peak = StatusKiB("VmHWM:");
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(error, c.error);
#ifndef TOLVANE_SANITIZED
        // The sanitizers' own bookkeeping grows with every allocation.
        ASSERT_GT(before, 0);
        EXPECT_LT(peak - before, c.mostKiB) << "KiB more than before the page";
#else
        (void)before;
        (void)peak;
#endif
    }
}

}  // namespace
