// SPDX-License-Identifier: MIT
// FetchPage against servers that misbehave: broken replies, resets, stalls,
// endless bodies, and fetches cut short from another thread.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/fetch/fetch_harness.h"
#include "tests/support/http_server.h"

namespace {

using std::chrono::milliseconds;

// A port on 127.0.0.1 where nothing listens.
int ClosedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

void ExpectOneClientError(const FetchOutcome& outcome, const std::string& prefix) {
    EXPECT_EQ(outcome.result, kFetchFailed);
    EXPECT_EQ(outcome.length, kLengthUntouched);
    // At most one "Status Code is" line before the error line.
    const std::size_t errorLine = outcome.diagnostics.find("Error: (");
    ASSERT_NE(errorLine, std::string::npos) << outcome.diagnostics;
    const std::string error = outcome.diagnostics.substr(errorLine);
    EXPECT_EQ(error.rfind(prefix, 0), 0u) << error;
    EXPECT_EQ(CountLines(error), 1) << error;
    EXPECT_EQ(error.back(), '\n');
    EXPECT_LT(error.size(), 1024u + 20u);
}

struct BrokenReplyCase {
    const char* name;
    ScriptedReply reply;
    const char* error;  // how the error line begins
    bool bodyStarted;   // "Status Code is 200" came before the error
};

TEST(FetchFailureTest, BrokenRepliesGive2WithOneErrorLine) {
    LoopbackHttpServer server;
    const BrokenReplyCase cases[] = {
        {"no status line", ScriptedReply::Raw("<html>hello</html>\n"), "Error: (1) ", false},
        {"nothing at all", ScriptedReply::Raw(""), "Error: (52) ", false},
        {"reset before the status", ScriptedReply().Send("HTTP/1.1 2").Reset(), "Error: (56) ",
         false},
        {"reset mid-body",
         ScriptedReply()
             .Send("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + std::string(3000, 'a'))
             .Reset(),
         "Error: (56) ", true},
        {"closed short of its length",
         ScriptedReply::Raw("HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\nonly this"),
         "Error: (18) ", true},
        // The bad chunk header comes after the first read, so past the status.
        {"broken chunk",
         ScriptedReply::Raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4e20\r\n" +
                            std::string(20000, 'a') + "\r\nzz\r\n"),
         "Error: (56) ", true},
    };
    for (const BrokenReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        server.Serve("/broken", c.reply);
        const FetchOutcome outcome = Fetch(server.Url("/broken"));
        ExpectOneClientError(outcome, c.error);
        EXPECT_EQ(outcome.diagnostics.rfind("Status Code is 200\n", 0) == 0, c.bodyStarted);
    }
}

// A status line whose code is not a 1xx one is never taken for an interim
// answer: the fetch ends with the answer it got instead of waiting for a
// second one until the stall limit.
TEST(FetchFailureTest, AStatusOutsideTheInterimRangeEndsTheHeaders) {
    LoopbackHttpServer server;
    const char* const answers[] = {
        "HTTP/t-Length: 3\r\n\r\nyes",
        "HTTP/1.1 99 Low\r\n\r\nbody\n",
        "HTTP/1.1 2 Short\r\n\r\nbody\n",
    };
    for (const char* answer : answers) {
        SCOPED_TRACE(answer);
        server.Serve("/odd", ScriptedReply::Raw(answer));
        const FetchOutcome outcome = Fetch(server.Url("/odd"), ShortLimits(5000, 5000, 20000));
        EXPECT_EQ(outcome.diagnostics.find("(28)"), std::string::npos) << outcome.diagnostics;
    }
}

// libcurl refuses a header line of more than 100 KB, and more than 300 KB of
// headers in all; the line says so rather than blame the memory.
TEST(FetchFailureTest, HeadersLargerThanAcceptedAreReportedAsSuch) {
    LoopbackHttpServer server;
    std::string many;
    for (int i = 0; i < 8000; ++i) {
        many += "X-Header-" + std::to_string(i) + ": " + std::string(40, 'b') + "\r\n";
    }
    server.Serve("/line", ScriptedReply::Raw("HTTP/1.1 200 OK\r\nX-Big: " +
                                             std::string(200000, 'a') + "\r\n\r\nbody"));
    server.Serve("/all", ScriptedReply::Raw("HTTP/1.1 200 OK\r\n" + many + "\r\nbody"));
    const FetchOutcome line = Fetch(server.Url("/line"));
    ExpectOneClientError(line, "Error: (27) ");
    EXPECT_EQ(line.diagnostics,
              "Error: (27) Header too large: a response header line is longer than 102400 "
              "bytes\n");
    const FetchOutcome all = Fetch(server.Url("/all"));
    ExpectOneClientError(all, "Error: (56) ");
    EXPECT_NE(all.diagnostics.find("Too large response headers"), std::string::npos)
        << all.diagnostics;
}

TEST(FetchFailureTest, UnreachableServersGive2) {
    const FetchOutcome refused = Fetch("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/");
    ExpectOneClientError(refused, "Error: (7) ");
    EXPECT_EQ(refused.diagnostics.rfind("Error: (", 0), 0u);

    // Reserved names fail at once, without asking any name server.
    for (const char* url : {"http://tolvane.invalid/check.html", "http://WWW.Example.INVALID./"}) {
        SCOPED_TRACE(url);
        ExpectOneClientError(Fetch(url), "Error: (6) ");
    }

    // A server that never takes the connection: the connect limit ends it.
    UnacceptedPort unaccepted;
    ExpectOneClientError(Fetch(unaccepted.Url("/"), ShortLimits(300, 30000, 60000)),
                         "Error: (28) ");
}

// User information in an address is never used, and never shown: no line
// of any failure carries the password.
TEST(FetchFailureTest, NoDiagnosticLineShowsAPasswordFromTheAddress) {
    LoopbackHttpServer server;
    const std::string closed = "127.0.0.1:" + std::to_string(ClosedPort());
    server.Serve("/moved",
                 ScriptedReply::Page("", 302, "Location: http://ann:secret@" + closed + "/\r\n"));
    server.Serve("/broken", ScriptedReply::Raw("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nx"));
    const std::string authority = "ann:secret@127.0.0.1:" + std::to_string(server.Port());
    const std::string urls[] = {
        "http://ann:secret@" + closed + "/page",  "http://ann:secret@tolvane.invalid/page",
        "http://" + authority + "/moved",         "http://" + authority + "/broken",
        "https://ann:secret@" + closed + "/page", "ftp://ann:secret@" + closed + "/page",
    };
    for (const bool modern : {false, true}) {
        FetchOptions options;
        options.modernWeb = modern;
        for (const std::string& url : urls) {
            SCOPED_TRACE(url);
            const FetchOutcome outcome = Fetch(url, options);
            EXPECT_NE(outcome.result, kFetchOk);
            EXPECT_FALSE(outcome.diagnostics.empty());
            EXPECT_EQ(outcome.diagnostics.find("secret"), std::string::npos) << outcome.diagnostics;
        }
    }
    for (const RecordedRequest& request : server.Requests()) {
        EXPECT_FALSE(request.HasHeader("Authorization"));
    }
}

struct SlowServerCase {
    const char* name;
    ScriptedReply reply;
    FetchOptions options;
};

// Each of these would take for ever without the time limits; the test
// ends only because the limits work.
TEST(FetchFailureTest, StallsDripsAndEndlessBodiesEndWithinTheTimeLimits) {
    LoopbackHttpServer server;
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n";
    const SlowServerCase cases[] = {
        {"never answers", ScriptedReply().Stall(), ShortLimits(5000, 300, 60000)},
        {"stalls mid-body", ScriptedReply().Send(head + "first line\n").Stall(),
         ShortLimits(5000, 300, 60000)},
        {"drips a byte at a time",
         ScriptedReply().Drip(head + std::string(10000, 'x'), milliseconds(20)),
         ShortLimits(5000, 5000, 500)},
        {"endless markup", ScriptedReply().Send(head).Endless("<tag attribute=\"value\">"),
         ShortLimits(5000, 5000, 500)},
    };
    for (const SlowServerCase& c : cases) {
        SCOPED_TRACE(c.name);
        server.Serve("/slow", c.reply);
        ExpectOneClientError(Fetch(server.Url("/slow"), c.options), "Error: (28) ");
    }
}

TEST(FetchFailureTest, EndlessTextStopsAsSoonAsItNoLongerFits) {
    LoopbackHttpServer server;
    server.Serve("/endless", ScriptedReply()
                                 .Send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n")
                                 .Endless("<p>more text</p>\n"));
    const FetchOutcome outcome = Fetch(server.Url("/endless"), ShortLimits(5000, 5000, 60000));
    EXPECT_EQ(outcome.result, kFetchNoRoom);
    EXPECT_EQ(outcome.diagnostics, "Status Code is 200\n");
    EXPECT_EQ(outcome.length, kLengthUntouched);
}

TEST(FetchFailureTest, CancelFlagEndsAFetchPromptly) {
    LoopbackHttpServer server;
    server.Serve("/stall", ScriptedReply().Stall());
    server.Serve(
        "/half",
        ScriptedReply().Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nhalf\n").Stall());
    for (const char* path : {"/stall", "/half"}) {
        SCOPED_TRACE(path);
        std::atomic<bool> cancel{false};
        FetchOptions options;  // limits of tens of seconds
        options.cancel = &cancel;
        std::thread closer([&] {
            server.WaitForRequests(path, 1);
            cancel = true;
        });
        const FetchOutcome outcome = Fetch(server.Url(path), options);
        closer.join();
        ExpectOneClientError(outcome, "Error: (42) ");
    }

    // Set before the fetch starts: nothing reaches the server.
    std::atomic<bool> cancelled{true};
    FetchOptions options;
    options.cancel = &cancelled;
    server.ServePage("/page", "text");
    ExpectOneClientError(Fetch(server.Url("/page"), options), "Error: (42) ");
    EXPECT_EQ(server.RequestCount("/page"), 0);
}

TEST(FetchFailureTest, FetchesOnSeveralThreadsAtOnceKeepTheirOwnPages) {
    LoopbackHttpServer server;
    constexpr int kThreads = 4;
    constexpr int kRounds = 10;
    for (int t = 0; t < kThreads; ++t) {
        server.ServePage(
            "/page" + std::to_string(t),
            "<p>" + std::string(5000 + t * 777, static_cast<char>('a' + t)) + "</p>\n");
    }
    std::atomic<int> failures{0};
    testing::internal::CaptureStderr();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const std::string url = server.Url("/page" + std::to_string(t));
            const std::string expected(5000 + t * 777, static_cast<char>('a' + t));
            std::vector<char> buffer(kPageBufferSize);
            for (int round = 0; round < kRounds; ++round) {
                int length = 0;
                if (FetchPage(url.c_str(), buffer.data(), kPageBufferSize, &length) != kFetchOk ||
                    std::string(buffer.data()) != expected + "\n") {
                    ++failures;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    const std::string diagnostics = testing::internal::GetCapturedStderr();
    EXPECT_EQ(failures.load(), 0);
    // Whole lines only: no two diagnostics ran into each other.
    std::string expectedLines;
    for (int i = 0; i < kThreads * kRounds; ++i) {
        expectedLines += "Status Code is 200\n";
    }
    EXPECT_EQ(diagnostics, expectedLines);
}

}  // namespace
