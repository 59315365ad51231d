// SPDX-License-Identifier: MIT
// Where an answer ends decides whether it is a page: every transfer speaks
// HTTP/1.1, so an HTTP/2 server that breaks its framing mid-answer never
// hands over half a page; headers that never end are no page; and an https
// body without a length must end with TLS's close_notify.
#include <gtest/gtest.h>

#include <string>

#include "tests/fetch/fetch_harness.h"
#include "tests/support/broken_h2_server.h"
#include "tests/support/http_server.h"
#include "tests/support/suite_certificates.h"

namespace {

FetchOptions Modern() {
    FetchOptions options;
    options.modernWeb = true;
    return options;
}

class AnswerEndsTest : public WithSuiteCertificates<testing::Test> {};

TEST_F(AnswerEndsTest, AnHttp2AnswerCutByBrokenFramingIsNeverAPage) {
    using Break = BrokenHttp2Server::Break;
    for (const Break how : {Break::kOversizeFrame, Break::kBadPadding, Break::kIdleStream}) {
        SCOPED_TRACE(static_cast<int>(how));
        BrokenHttp2Server server(Certificates().Trusted(), how, "<p>first part</p>\n");
        const FetchOutcome outcome = Fetch(server.Url("/page"), Modern());
        EXPECT_EQ(outcome.result, kFetchFailed);
        EXPECT_EQ(outcome.length, kLengthUntouched);
        EXPECT_EQ(outcome.diagnostics.rfind("Error: (", 0), 0u) << outcome.diagnostics;
        EXPECT_EQ(CountLines(outcome.diagnostics), 1) << outcome.diagnostics;
        // Only HTTP/1.1 was offered, so the server could not speak.
        server.Stop();
        EXPECT_EQ(server.Http2Connections(), 0);
        EXPECT_EQ(server.Refused(), 1);
    }
}

TEST_F(AnswerEndsTest, AnHttpsPageReadsWhateverTheServerOffersInAlpn) {
    LoopbackHttpServer withoutAlpn(Certificates().Trusted());
    LoopbackHttpServer offersBoth(Certificates().Trusted(), {"h2", "http/1.1"});
    for (LoopbackHttpServer* server : {&withoutAlpn, &offersBoth}) {
        server->ServePage("/p", "<p>the page</p>\n");
        const FetchOutcome outcome = Fetch(server->Url("/p"), Modern());
        EXPECT_EQ(outcome.result, kFetchOk) << outcome.diagnostics;
        EXPECT_EQ(outcome.text, "the page\n");
        ASSERT_EQ(server->RequestCount("/p"), 1);
        EXPECT_EQ(server->Requests("/p")[0].requestLine, "GET /p HTTP/1.1");
    }
}

TEST_F(AnswerEndsTest, HeadersThatNeverEndFailInBothModes) {
    LoopbackHttpServer plain;
    LoopbackHttpServer secure(Certificates().Trusted());
    const char* const cut[] = {
        "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n",
        "HTTP/1.1 200 OK\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nX-Half: li",
    };
    struct Mode {
        LoopbackHttpServer* server;
        bool modern;
    } modes[] = {{&plain, false}, {&plain, true}, {&secure, true}};
    for (const Mode& mode : modes) {
        for (const char* bytes : cut) {
            SCOPED_TRACE(mode.server->Url(std::string(" modern=") + (mode.modern ? "1 " : "0 ")) +
                         bytes);
            mode.server->Serve("/cut", ScriptedReply::Raw(bytes));
            FetchOptions options = Modern();
            options.modernWeb = mode.modern;
            const FetchOutcome outcome = Fetch(mode.server->Url("/cut"), options);
            EXPECT_EQ(outcome.result, kFetchFailed);
            EXPECT_EQ(outcome.length, kLengthUntouched);
            EXPECT_EQ(outcome.diagnostics,
                      "Error: (8) Weird server reply: the answer ended before its headers did\n");
        }
    }
}

// libcurl 7.88 ends a body without a length at the connection's end alone,
// with or without close_notify: a cut on the way reads as the whole page.
TEST_F(AnswerEndsTest, AnHttpsBodyWithoutALengthMustEndWithCloseNotify) {
    LoopbackHttpServer secure(Certificates().Trusted());
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n";
    const std::string page = "<p>the page</p>\n";
    struct Case {
        const char* what;
        ScriptedReply reply;
        int result;
    } cases[] = {
        {"no length, cut", ScriptedReply().Send(head + "\r\n" + page).Cut(), kFetchFailed},
        {"no length, closed", ScriptedReply::Raw(head + "\r\n" + page), kFetchOk},
        {"a length, cut after it",
         ScriptedReply().Send(head + "Content-Length: 16\r\n\r\n" + page).Cut(), kFetchOk},
        {"chunked, cut after the last chunk",
         ScriptedReply()
             .Send(head + "Transfer-Encoding: chunked\r\n\r\n10\r\n" + page + "\r\n0\r\n\r\n")
             .Cut(),
         kFetchOk},
        {"a length, cut before its end",
         ScriptedReply().Send(head + "Content-Length: 40\r\n\r\n" + page).Cut(), kFetchFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        secure.Serve("/p", c.reply);
        const FetchOutcome outcome = Fetch(secure.Url("/p"), Modern());
        EXPECT_EQ(outcome.result, c.result) << outcome.diagnostics;
        if (c.result == kFetchOk) {
            EXPECT_EQ(outcome.text, "the page\n");
        } else {
            EXPECT_NE(outcome.diagnostics.find("\nError: ("), std::string::npos)
                << outcome.diagnostics;
        }
    }
}

}  // namespace
