// SPDX-License-Identifier: MIT
// The addresses the fetcher takes and refuses, pinned row by row: how each
// one parses, and what a fetch of it gives with the modern-web switch off
// and on. Every host that would be looked up is under ".invalid" (refused at
// once, no name server asked) or is the loopback address on a port where
// nothing listens.
#include <gtest/gtest.h>

#include <string>

#include "fetch/fetch_page.h"
#include "http/url.h"

namespace {

struct UrlRow {
    const char* url;
    bool parses;
    UrlService service;
    const char* server;
    const char* object;
    unsigned short port;
};

constexpr UrlService kHttp = UrlService::kHttp;
constexpr UrlService kHttps = UrlService::kHttps;
constexpr UrlService kOther = UrlService::kOther;

// Rows that do not parse: what the other columns hold does not matter.
#define REFUSED(url) \
    { url, false, kOther, "", "", 0 }

const UrlRow kRows[] = {
    // Line ends and blanks: trailing ones (a carriage return left over from
    // a header line) are dropped, any other one refuses the address.
    {"http://h.invalid/next\r", true, kHttp, "h.invalid", "/next", 80},
    {"http://h.invalid/next \t\r\n", true, kHttp, "h.invalid", "/next", 80},
    {"http://h.invalid\r", true, kHttp, "h.invalid", "/", 80},
    {"http://h.invalid/\x7f", true, kHttp, "h.invalid", "/", 80},
    REFUSED("http://h.invalid/a b"),
    REFUSED(" http://h.invalid/"),
    REFUSED("http://h.invalid/a\tb"),
    REFUSED("http://h.invalid/a\x01z"),
    REFUSED("http://h .invalid/"),
    REFUSED("http://h.invalid/\r\nX-Injected: 1"),
    // Bytes above ASCII are kept as they are.
    {"http://h.invalid/\xc3\xa9", true, kHttp, "h.invalid", "/\xc3\xa9", 80},
    {"http://h\xc3\xa9.invalid/", true, kHttp, "h\xc3\xa9.invalid", "/", 80},
    // An empty host.
    REFUSED("http://"),
    REFUSED("http:///p"),
    REFUSED("https:///p"),
    REFUSED("http://:80/"),
    REFUSED("http://@/p"),
    REFUSED("http://user:pw@/p"),
    REFUSED("http://[]/"),
    REFUSED("http://?q"),
    REFUSED("http://#f"),
    REFUSED("http://::1/p"),
    // The port: 1 to 65535 in at most five digits; an empty one is the default.
    REFUSED("http://h.invalid:0/"),
    {"http://h.invalid:1/", true, kHttp, "h.invalid", "/", 1},
    {"http://h.invalid:80/", true, kHttp, "h.invalid", "/", 80},
    {"http://h.invalid:65535/", true, kHttp, "h.invalid", "/", 65535},
    REFUSED("http://h.invalid:65536/"),
    REFUSED("http://h.invalid:99999/"),
    REFUSED("http://h.invalid:000080/"),
    {"http://h.invalid:08080/", true, kHttp, "h.invalid", "/", 8080},
    REFUSED("http://h.invalid:-1/"),
    REFUSED("http://h.invalid:+80/"),
    REFUSED("http://h.invalid:8o/"),
    REFUSED("http://127.0.0.1:x/"),
    {"http://h.invalid:/p", true, kHttp, "h.invalid", "/p", 80},
    {"https://h.invalid:/p", true, kHttps, "h.invalid", "/p", 443},
    {"http://h.invalid:81", true, kHttp, "h.invalid", "/", 81},
    {"http://h.invalid:81?q", true, kHttp, "h.invalid", "/?q", 81},
    {"https://h.invalid:8443/p", true, kHttps, "h.invalid", "/p", 8443},
    // IPv6 addresses, in brackets; the host is given without them.
    {"http://[::1]:/p", true, kHttp, "::1", "/p", 80},
    {"http://[::1]:81/p", true, kHttp, "::1", "/p", 81},
    REFUSED("http://[::1]:0/p"),
    REFUSED("http://[::1]x/p"),
    REFUSED("http://[::1/p"),
    // User information is dropped, up to the last "@" of the authority.
    {"http://user@h.invalid/p", true, kHttp, "h.invalid", "/p", 80},
    {"http://user:pw@h.invalid/p", true, kHttp, "h.invalid", "/p", 80},
    {"http://a@b@h.invalid/p", true, kHttp, "h.invalid", "/p", 80},
    {"http://:@h.invalid/", true, kHttp, "h.invalid", "/", 80},
    {"http://user:pw@h.invalid:81/p", true, kHttp, "h.invalid", "/p", 81},
    {"http://user@[::1]:81/p", true, kHttp, "::1", "/p", 81},
    REFUSED("http://u:p@h.invalid:0/"),
    // The object: path and query as written, the fragment dropped; none
    // at all is "/".
    {"http://h.invalid", true, kHttp, "h.invalid", "/", 80},
    {"http://h.invalid/", true, kHttp, "h.invalid", "/", 80},
    {"HTTP://H.Invalid:8080/a/b.html?x=1&y=2", true, kHttp, "H.Invalid", "/a/b.html?x=1&y=2", 8080},
    {"http://h.invalid?q", true, kHttp, "h.invalid", "/?q", 80},
    {"http://h.invalid/p?", true, kHttp, "h.invalid", "/p?", 80},
    {"http://h.invalid/p#f?x", true, kHttp, "h.invalid", "/p", 80},
    {"http://h.invalid#f", true, kHttp, "h.invalid", "/", 80},
    {"http://h.invalid/a/../b", true, kHttp, "h.invalid", "/a/../b", 80},
    {"http://h.invalid/%41%20", true, kHttp, "h.invalid", "/%41%20", 80},
    {"http://h.invalid//x", true, kHttp, "h.invalid", "//x", 80},
    {"http://h.invalid/p?a=1&b=2#f", true, kHttp, "h.invalid", "/p?a=1&b=2", 80},
    {"http://h.invalid/p?a=/b", true, kHttp, "h.invalid", "/p?a=/b", 80},
    {"http://H.INVALID/P", true, kHttp, "H.INVALID", "/P", 80},
    {"http://h.invalid./", true, kHttp, "h.invalid.", "/", 80},
    {"http://h_1.invalid/", true, kHttp, "h_1.invalid", "/", 80},
    // Schemes, compared without regard to case; any well-formed one parses.
    {"HTTP://h.invalid/p", true, kHttp, "h.invalid", "/p", 80},
    {"HtTpS://h.invalid/p", true, kHttps, "h.invalid", "/p", 443},
    {"https://h.invalid/p", true, kHttps, "h.invalid", "/p", 443},
    {"ftp://h.invalid/f", true, kOther, "h.invalid", "/f", 80},
    {"file://h.invalid/x", true, kOther, "h.invalid", "/x", 80},
    {"gopher://h.invalid/", true, kOther, "h.invalid", "/", 80},
    {"ws://h.invalid/", true, kOther, "h.invalid", "/", 80},
    {"httpx://h.invalid/", true, kOther, "h.invalid", "/", 80},
    {"h+t-t.p://h.invalid/", true, kOther, "h.invalid", "/", 80},
    REFUSED("file:///etc/passwd"),
    REFUSED("mailto:a@h.invalid"),
    REFUSED("javascript:alert(1)"),
    REFUSED("1http://h.invalid/"),
    REFUSED("://h.invalid/"),
    REFUSED("http:/h.invalid/"),
    REFUSED("http:h.invalid"),
    REFUSED(""),
    REFUSED("h.invalid/p"),
    REFUSED("/relative/path"),
};

#undef REFUSED

TEST(UrlTableTest, EachAddressParsesAsPinned) {
    for (const UrlRow& row : kRows) {
        SCOPED_TRACE(testing::PrintToString(std::string(row.url)));
        ParsedUrl parsed;
        ASSERT_EQ(ParseUrl(row.url, parsed), row.parses);
        if (row.parses) {
            EXPECT_EQ(parsed.service, row.service);
            EXPECT_EQ(parsed.server, row.server);
            EXPECT_EQ(parsed.object, row.object);
            EXPECT_EQ(parsed.port, row.port);
        }
    }
    ParsedUrl parsed;
    EXPECT_FALSE(ParseUrl(nullptr, parsed));
}

class LineSink : public IFetchDiagnostics {
public:
    void WriteDiagnostic(const std::string& line) override { lines += line; }
    std::string lines;
};

// With the switch off only http:// is fetched, with it on https:// too; a
// refused address makes no connection and says which schemes are taken.
TEST(UrlTableTest, EachSchemeGivesItsResultInEachMode) {
    for (const bool modern : {false, true}) {
        for (const UrlRow& row : kRows) {
            SCOPED_TRACE(testing::PrintToString(std::string(row.url)) +
                         (modern ? " modern" : " plain"));
            const bool fetched =
                row.parses && (row.service == kHttp || (modern && row.service == kHttps));
            LineSink sink;
            FetchOptions options;
            options.modernWeb = modern;
            options.diagnostics = &sink;
            char buffer[64];
            int length = -1;
            const int result = FetchPage(row.url, buffer, sizeof buffer, &length, options);
            EXPECT_EQ(length, -1);
            if (!fetched) {
                EXPECT_EQ(result, kFetchBadUrl);
                EXPECT_EQ(sink.lines, modern ? "Error: can only use URLs beginning with http:// "
                                               "or https://\n"
                                             : "Error: can only use URLs beginning with http://\n");
                continue;
            }
            EXPECT_EQ(result, kFetchFailed);
            const std::string server = row.server;
            if (server != "::1") {
                EXPECT_EQ(sink.lines,
                          "Error: (6) Couldn't resolve host name: Could not resolve host: " +
                              server + "\n");
            } else {
                EXPECT_EQ(sink.lines.rfind("Error: (7) ", 0), 0u) << sink.lines;
            }
        }
    }
}

}  // namespace
