// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "fetch/redirect_location.h"
#include "http/url.h"

namespace {

struct ParseCase {
    const char* url;
    bool parses;
    UrlService service;
    const char* server;
    const char* object;
    unsigned short port;
};

TEST(ParseUrlTest, SplitsAbsoluteUrls) {
    const ParseCase cases[] = {
        {"http://example.org", true, UrlService::kHttp, "example.org", "/", 80},
        {"http://example.org/", true, UrlService::kHttp, "example.org", "/", 80},
        {"HTTP://Example.ORG:8080/a/b.html?x=1&y=2", true, UrlService::kHttp, "Example.ORG",
         "/a/b.html?x=1&y=2", 8080},
        {"http://example.org?q", true, UrlService::kHttp, "example.org", "/?q", 80},
        {"http://example.org/page#part", true, UrlService::kHttp, "example.org", "/page", 80},
        {"http://user:secret@example.org/p", true, UrlService::kHttp, "example.org", "/p", 80},
        {"http://[::1]:81/p", true, UrlService::kHttp, "::1", "/p", 81},
        {"http://example.org:/p", true, UrlService::kHttp, "example.org", "/p", 80},
        // A carriage return left over from a header line is trailing white space.
        {"http://example.org/next\r", true, UrlService::kHttp, "example.org", "/next", 80},
        {"https://example.org/p", true, UrlService::kHttps, "example.org", "/p", 443},
        {"ftp://example.org/f", true, UrlService::kOther, "example.org", "/f", 80},
        {"", false, UrlService::kOther, "", "", 0},
        {"example.org/p", false, UrlService::kOther, "", "", 0},
        {"http:/example.org", false, UrlService::kOther, "", "", 0},
        {"http://", false, UrlService::kOther, "", "", 0},
        {"http:///p", false, UrlService::kOther, "", "", 0},
        {"http://example.org:0/", false, UrlService::kOther, "", "", 0},
        {"http://example.org:65536/", false, UrlService::kOther, "", "", 0},
        {"http://example.org:8o/", false, UrlService::kOther, "", "", 0},
        {"http://exa mple.org/", false, UrlService::kOther, "", "", 0},
        {"http://example.org/a b", false, UrlService::kOther, "", "", 0},
        {"http://example.org/\r\nX-Injected: 1", false, UrlService::kOther, "", "", 0},
        {"/relative/path", false, UrlService::kOther, "", "", 0},
        {"http://[::1/p", false, UrlService::kOther, "", "", 0},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.url)));
        ParsedUrl parsed;
        ASSERT_EQ(ParseUrl(c.url, parsed), c.parses);
        if (c.parses) {
            EXPECT_EQ(parsed.service, c.service);
            EXPECT_EQ(parsed.server, c.server);
            EXPECT_EQ(parsed.object, c.object);
            EXPECT_EQ(parsed.port, c.port);
        }
    }
    ParsedUrl parsed;
    EXPECT_FALSE(ParseUrl(nullptr, parsed));
}

struct LocationCase {
    const char* headers;
    bool found;
    const char* location;
};

TEST(RedirectLocationTest, TakesTheFirstExactLocationText) {
    const LocationCase cases[] = {
        {"HTTP/1.1 302 Found\r\nLocation: http://a/x\r\nServer: s\r\n\r\n", true, "http://a/x\r"},
        // Content-Location ahead of Location holds the first "Location: ".
        {"HTTP/1.1 302 Found\r\nContent-Location: http://a/c\r\nLocation: http://a/l\r\n\r\n", true,
         "http://a/c\r"},
        // The last header text, with no line feed after it: everything after it.
        {"HTTP/1.1 302 Found\r\nLocation: http://a/last", true, "http://a/last"},
        {"HTTP/1.1 302 Found\nLocation: http://a/lf\nServer: s\n\n", true, "http://a/lf"},
        // A line feed as the first character cuts nothing.
        {"HTTP/1.1 302 Found\r\nLocation: \nServer: s\r\n", true, "\nServer: s\r\n"},
        {"HTTP/1.1 302 Found\r\nlocation: http://a/lower\r\n\r\n", false, ""},
        {"HTTP/1.1 302 Found\r\nLocation:http://a/nospace\r\n\r\n", false, ""},
        {"HTTP/1.1 302 Found\r\n\r\n", false, ""},
    };
    for (const LocationCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.headers)));
        std::string location = "untouched";
        ASSERT_EQ(FindRedirectLocation(c.headers, location), c.found);
        if (c.found) {
            EXPECT_EQ(location, c.location);
        }
    }
}

}  // namespace
