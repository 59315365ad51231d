// SPDX-License-Identifier: MIT
// A body that begins with a UTF-16 byte-order mark reaches the markup filter
// decoded to UTF-8, in whatever pieces it arrives, and fits the page buffer
// as any text does; every other body reaches it byte for byte as sent, so
// the checksums of ordinary pages stay what they were.
#include <gtest/gtest.h>
#include <iconv.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fetch/body_lines.h"
#include "fetch/checksum.h"
#include "fetch/markup_filter.h"
#include "tests/fetch/fetch_harness.h"
#include "tests/support/http_server.h"
#include "tests/support/utf16_bytes.h"

namespace {

// Feeds pieces to a CBodyLines and gathers the lines it hands on.
struct Lines {
    std::vector<std::string> lines;
    std::string Joined() const {
        std::string all;
        for (const std::string& line : lines) {
            all += line;
        }
        return all;
    }
};

bool Gather(void* context, char* line, unsigned length) {
    static_cast<Lines*>(context)->lines.emplace_back(line, length);
    return true;
}

Lines LinesOf(const std::vector<std::string>& pieces) {
    Lines out;
    CBodyLines body(&Gather, &out);
    for (std::string piece : pieces) {
        EXPECT_TRUE(body.Feed(piece.data(), static_cast<unsigned>(piece.size())));
    }
    EXPECT_TRUE(body.Finish());
    return out;
}

// A page's bytes in the pieces the fetcher hands on: each ends after a line
// feed, or after 1023 bytes, or where the page ends.
std::vector<std::string> CutAsTheFetcherDoes(const std::string& page) {
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < page.size();) {
        const std::size_t lineFeed = page.find('\n', at);
        const std::size_t end =
            std::min(lineFeed == std::string::npos ? page.size() : lineFeed + 1, at + 1023);
        pieces.push_back(page.substr(at, end - at));
        at = end;
    }
    return pieces;
}

// The text the markup filter keeps of a page sent as it is, made here from
// its pieces, or nothing when it does not fit the page buffer.
std::optional<std::string> FilteredAsSent(const std::string& page) {
    std::string text;
    FilterState state;
    for (std::string piece : CutAsTheFetcherDoes(page)) {
        const std::size_t kept = FilterMarkupKeptLength(piece.data(), state);
        if (text.size() + kept > kPageBufferSize - 1) {
            return std::nullopt;
        }
        text.append(piece.data(), kept);
    }
    return text;
}

// bytes from one charset to another, by the C library; nothing when they
// are not well-formed.
std::optional<std::string> Convert(const char* to, const char* from, const std::string& bytes) {
    iconv_t convert = iconv_open(to, from);
    if (convert == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    std::string in = bytes;
    std::string out(bytes.size() * 2 + 16, '\0');
    char* inAt = in.data();
    char* outAt = out.data();
    std::size_t inLeft = in.size();
    std::size_t outLeft = out.size();
    const std::size_t done = iconv(convert, &inAt, &inLeft, &outAt, &outLeft);
    iconv_close(convert);
    if (done == static_cast<std::size_t>(-1)) {
        return std::nullopt;
    }
    out.resize(out.size() - outLeft);
    return out;
}

// A UTF-8 page as UTF-16 after its mark.
std::string Utf16Page(const std::string& utf8, bool littleEndian) {
    const std::optional<std::string> units =
        Convert(littleEndian ? "UTF-16LE" : "UTF-16BE", "UTF-8", utf8);
    EXPECT_TRUE(units);
    return (littleEndian ? "\xFF\xFE" : "\xFE\xFF") + units.value_or("");
}

// Each body cut in two at every byte, and into pieces of one byte: the text
// handed on is the same, the mark is no text, and what cannot be decoded
// becomes U+FFFD.
TEST(BodyLines, AUtf16BodyIsDecodedWhereverItsPiecesAreCut) {
    const std::string kReplacement = "\xEF\xBF\xBD";
    struct Case {
        const char* what;
        std::u16string units;  // after the mark
        std::string text;
        std::string oddLastByte = "";  // after the units
    };
    const Case cases[] = {
        {"a small page", u"<p>caf\u00E9 \u20AC</p>\n<b>x</b>\r\n",
         "<p>caf\xC3\xA9 \xE2\x82\xAC</p>\n<b>x</b>\r\n"},
        {"a surrogate pair", u"a\U0001F600z\U0010FFFF", "a\xF0\x9F\x98\x80z\xF4\x8F\xBF\xBF"},
        {"a lone high surrogate", u"a\xD83Dz", "a" + kReplacement + "z"},
        {"a high surrogate last", u"a\xD83D", "a" + kReplacement},
        {"two high surrogates", u"\xD83D\xD83D\xDE00", kReplacement + "\xF0\x9F\x98\x80"},
        {"a lone low surrogate", u"a\xDE00z", "a" + kReplacement + "z"},
        {"an odd last byte", u"ab", "ab" + kReplacement, "c"},
        {"a high surrogate, then an odd byte", u"a\xD83D", "a" + kReplacement + kReplacement, "c"},
        {"only the mark", u"", ""},
        {"a mark after the mark", u"\uFEFFz", "\xEF\xBB\xBFz"},
        {"a line feed in a unit's other byte", u"\u010A\u0A0A\n", "\xC4\x8A\xE0\xA8\x8A\n"},
    };
    for (const Case& c : cases) {
        for (const bool littleEndian : {true, false}) {
            const std::string body = Utf16Bytes(c.units, littleEndian) + c.oddLastByte;
            SCOPED_TRACE(std::string(c.what) + (littleEndian ? ", UTF-16LE" : ", UTF-16BE"));
            for (std::size_t cut = 0; cut <= body.size(); ++cut) {
                SCOPED_TRACE("cut at " + std::to_string(cut));
                EXPECT_EQ(LinesOf({body.substr(0, cut), body.substr(cut)}).Joined(), c.text);
            }
            std::vector<std::string> bytes;
            for (const char byte : body) {
                bytes.emplace_back(1, byte);
            }
            EXPECT_EQ(LinesOf(bytes).Joined(), c.text);
        }
    }
}

// A decoded body is handed on in the lines its UTF-8 form would come in
// (cut after each line feed and after 1023 bytes, a UTF-8 sequence
// included), whatever its pieces.
TEST(BodyLines, ADecodedBodyIsCutAsTheFetcherCutsABody) {
    std::string page = "short\n";
    for (int k = 0; k < 1500; ++k) {
        page += "\xC3\xA9";
    }
    page += "\n\n" + std::string(700, 'x') + "\xF0\x9F\x98\x80" + std::string(400, 'y');
    const std::vector<std::string> expected = CutAsTheFetcherDoes(page);
    ASSERT_EQ(expected.size(), 7u);
    for (const std::size_t size : {std::size_t{1023}, std::size_t{7}}) {
        SCOPED_TRACE(size);
        const std::string body = Utf16Page(page, false);
        std::vector<std::string> pieces;
        for (std::size_t at = 0; at < body.size(); at += size) {
            pieces.push_back(body.substr(at, size));
        }
        EXPECT_EQ(LinesOf(pieces).lines, expected);
    }
}

// Any other body is handed on in exactly its own pieces, a first byte held
// back included, so the filter sees what it always saw.
TEST(BodyLines, AnyOtherBodyIsHandedOnInItsOwnPieces) {
    const std::vector<std::vector<std::string>> bodies = {
        {"<p>a</p>\n", "b\n"},
        {"\xEF\xBB\xBF<p>x</p>\n"},
        {"\xFF", "\xFF<p>x</p>\n"},
        {"\xFE", "\n", "y"},
        {"\xFF"},
        {"x"},
        {"\xFF\n", "\xFE"},
        {"a\n", "\xFF\xFEz"},
        {std::string("<p>\0a</p>\n", 10), std::string("\0", 1)},
    };
    for (const auto& pieces : bodies) {
        SCOPED_TRACE(testing::PrintToString(pieces));
        EXPECT_EQ(LinesOf(pieces).lines, pieces);
    }
}

class Utf16PageTest : public testing::Test {
protected:
    FetchOutcome FetchBody(const std::string& body) {
        m_server.ServePage("/page", body);
        return Fetch(m_server.Url("/page"));
    }

    LoopbackHttpServer m_server;
};

// A UTF-16 page, with or without a charset in its Content-Type, gives the
// text and checksum of the same page sent as UTF-8: its words, its long
// lines cut where the UTF-8 page's are, and link extraction seeing the same
// pieces.
TEST_F(Utf16PageTest, AUtf16PageGivesTheTextOfItsUtf8Form) {
    const std::string marker = std::string("<link href=\"") + MarkerUrl() + "\">\n";
    const std::string anchor = "<A HREF=\"/conseils/detail_conseils_42.html\">Buy now</A>\n";
    const std::string pages[] = {
        "<html><body><h1>Caf\xC3\xA9 news</h1>\n<p>Older story</p>\n</body></html>\n",
        std::string(2000, 'x') + "<b>bold</b>" + std::string(500, 'y'),
        marker + std::string(1022, 'x') + anchor + std::string(1023, 'x') + anchor,
    };
    for (const std::string& page : pages) {
        const FetchOutcome asUtf8 = FetchBody(page);
        ASSERT_EQ(asUtf8.result, kFetchOk);
        for (const bool littleEndian : {true, false}) {
            for (const std::string headers :
                 {"", "Content-Type: text/html\r\n",
                  "Content-Type: text/html; charset=windows-1252\r\n"}) {
                SCOPED_TRACE(page.substr(0, 40) + (littleEndian ? ", LE, " : ", BE, ") + headers);
                m_server.Serve("/page",
                               ScriptedReply::Page(Utf16Page(page, littleEndian), 200, headers));
                const FetchOutcome outcome = Fetch(m_server.Url("/page"));
                ASSERT_EQ(outcome.result, kFetchOk);
                EXPECT_EQ(outcome.text, asUtf8.text);
            }
        }
    }
    EXPECT_EQ(FetchBody(Utf16Bytes(u"<p>Hello there</p>\n", true)).text, "Hello there\n");
}

// The page buffer's room counts the decoded text: 65535 bytes of it fit,
// one more does not, though the page sent is twice as large; the rest of a
// line still held when the body ends counts too.
TEST_F(Utf16PageTest, TheDecodedTextFitsThePageBufferAsAnyText) {
    std::string fits;
    while (fits.size() + 100 <= kPageBufferSize - 1) {
        fits += std::string(99, 'a') + "\n";
    }
    fits += std::string(kPageBufferSize - 1 - fits.size(), 'b');  // no line feed after it
    const FetchOutcome outcome = FetchBody(Utf16Page(fits, true));
    EXPECT_EQ(outcome.result, kFetchOk);
    EXPECT_EQ(outcome.length, 65535);
    EXPECT_TRUE(outcome.terminated);
    EXPECT_TRUE(outcome.text == fits);
    EXPECT_EQ(FetchBody(Utf16Page(fits + "b", true)).result, kFetchNoRoom);
    EXPECT_EQ(FetchBody(Utf16Page(fits + "\nmore\n", false)).result, kFetchNoRoom);
    // An odd last byte is U+FFFD, three bytes of text.
    EXPECT_EQ(FetchBody(Utf16Page(fits.substr(3), true) + "q").result, kFetchOk);
    EXPECT_EQ(FetchBody(Utf16Page(fits.substr(2), true) + "q").result, kFetchNoRoom);
}

// Pages without a UTF-16 mark keep the checksums they always had: a table
// of pages with the checksums the fetcher gave them before UTF-16 was read,
// then the HTML manuals on this machine, each against the filter run here
// on the bytes as sent (or, for a manual in UTF-16, on its UTF-8 form).
TEST_F(Utf16PageTest, OrdinaryPagesKeepTheirChecksums) {
    std::ifstream file(TOLVANE_FETCH_TEST_DATA "/sample_page.html", std::ios::binary);
    const std::string sample((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
    ASSERT_GT(sample.size(), 8000u);
    const std::string marker = std::string("<link href=\"") + MarkerUrl() + "\">\n";
    struct Case {
        std::string page;
        int result;
        int checksum;
    };
    const Case cases[] = {
        {"<html><b>Hello</b> there\n</html>\nbye <i>now", kFetchOk, 1780},
        {"\xEF\xBB\xBF<p>caf\xC3\xA9</p>\n", kFetchOk, 1289},
        {std::string("<p>a\0b</p>\nc\0d\n", 15), kFetchOk, 196},
        {"\xFF<p>x</p>\n", kFetchOk, 385},
        {"\xFE\xFE<p>y</p>\n", kFetchOk, 639},
        {"\xFF\n\xFE<p>z</p>\n", kFetchOk, 651},
        {"\xFF", kFetchOk, 255},
        {"\xFE", kFetchOk, 254},
        {"<p>caf\xE9 \x80</p>\r\n", kFetchOk, 714},
        {"<p>a</p>\n\xFF\xFE<p>b</p>\n", kFetchOk, 724},
        {marker + "<A HREF=\"/conseils/detail_conseils_1.html\">Buy</A>\n", kFetchOk, 366},
        {sample, kFetchOk, 568117},
        {std::string(70000, 'x'), kFetchNoRoom, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.page.substr(0, 60)));
        const FetchOutcome outcome = FetchBody(c.page);
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(PageChecksum(outcome.text.data(), outcome.length), c.checksum);
    }

    int pages = 0;
    int utf16Pages = 0;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator("/usr/share/doc", error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_regular_file() || it->path().extension() != ".html" ||
            it->file_size() > (4u << 20)) {
            continue;
        }
        std::ifstream manual(it->path(), std::ios::binary);
        const std::string page((std::istreambuf_iterator<char>(manual)),
                               std::istreambuf_iterator<char>());
        SCOPED_TRACE(it->path().string());
        std::optional<std::string> expected;
        if (page.starts_with("\xFF\xFE") || page.starts_with("\xFE\xFF")) {
            const std::optional<std::string> utf8 = Convert("UTF-8", "UTF-16", page);
            ASSERT_TRUE(utf8);
            expected = FilteredAsSent(*utf8);
            ++utf16Pages;
        } else {
            expected = FilteredAsSent(page);
        }
        const FetchOutcome outcome = FetchBody(page);
        ASSERT_EQ(outcome.result, expected ? kFetchOk : kFetchNoRoom);
        if (expected) {
            ASSERT_TRUE(outcome.text == *expected);
        }
        ++pages;
    }
    std::cout << pages << " pages of /usr/share/doc compared, " << utf16Pages << " in UTF-16\n";
}

}  // namespace
