// SPDX-License-Identifier: MIT
// Where a redirect points, read from its raw header text. How addresses
// parse is pinned in tests/http/url_table_test.cpp.
#include <gtest/gtest.h>

#include <string>

#include "fetch/redirect_location.h"

namespace {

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
