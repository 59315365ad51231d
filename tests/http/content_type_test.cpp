// SPDX-License-Identifier: MIT
// The charset a response's Content-Type names, from the raw header lines.
#include <gtest/gtest.h>

#include "http/content_type.h"

namespace {

// Each row hands raw header lines to ContentTypeCharset and expects the charset's text with its
// case kept and its quotes, single or double, removed. The last Content-Type decides alone: utf-8
// followed by a bare text/plain gives nothing, not the earlier utf-8.
TEST(ContentTypeCharsetTest, TheLastContentTypeNamesTheCharset) {
    const struct {
        const char* headers;
        // Empty when the deciding header has no charset or there is no Content-Type at all;
        // X-Content-Type must not pass for one.
        const char* charset;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n\r\n", "utf-8"},
        {"content-TYPE: text/html;CHARSET=\"Windows-1252\"\r\n", "Windows-1252"},
        {"Content-Type: text/html; charset='latin1'; x=y\r\n", "latin1"},
        {"Content-Type: text/html; charset=koi8-r ; level=1\r\n", "koi8-r"},
        {"Content-Type: text/html; charset=\"unclosed\r\n", "unclosed"},
        {"Content-Type: text/html\r\n", ""},
        {"X-Content-Type: text/html; charset=utf-8\r\n", ""},
        {"Content-Type: text/html; charset=utf-8\r\nContent-Type: text/plain\r\n", ""},
        {"Content-Type: text/html\r\nContent-Type: text/html; charset=utf-16\r\n", "utf-16"},
        {"Content-Type: text/html; charset=utf-8\r\nContent-Language: en\r\n", "utf-8"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.headers);
        EXPECT_EQ(ContentTypeCharset(c.headers), c.charset);
    }
}

}  // namespace
