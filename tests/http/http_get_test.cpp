// SPDX-License-Identifier: MIT
// HttpGet itself: how a body is cut into pieces of the caller's line buffer,
// and what it returns when the body is not read or the handler stops.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "http/http_get.h"
#include "tests/support/http_server.h"

namespace {

using namespace std::chrono_literals;

// The body handler's record. Take copies each piece out, because HttpGet is given one line buffer
// for the whole body.
struct Pieces {
    std::vector<std::string> got;
    std::size_t stopAfter = 0;  // 0: never stop
    bool terminated = true;     // every piece was followed by a NUL

    static bool Take(void* context, char* piece, unsigned length) {
        auto& pieces = *static_cast<Pieces*>(context);
        // Reads one byte past the piece, so the buffer needs limit + 1 bytes. One missing NUL
        // keeps the flag false for the rest of the body.
        pieces.terminated = pieces.terminated && piece[length] == '\0';
        pieces.got.emplace_back(piece, length);
        // The piece is stored before the count is compared, so the one that stops the transfer is
        // recorded too: with stopAfter 3 the answers are true, true, false.
        return pieces.stopAfter == 0 || pieces.got.size() < pieces.stopAfter;
    }
};

struct Outcome {
    HttpBodyEnd end = HttpBodyEnd::kNotRead;
    std::vector<std::string> pieces;
    bool terminated = false;
    long error = 0;  // the HttpError's number, 0 when none was thrown
};

// Runs one HttpGet for "/p" with a session of its own and turns a thrown HttpError into a value,
// so that a row can expect an error like any other result.
Outcome Get(const LoopbackHttpServer& server, unsigned limit, bool keep = true,
            std::size_t stopAfter = 0) {
    HttpSession session("test", FetchLimits{2000, 2000, 5000}, nullptr);
    HttpRequest request;
    EXPECT_TRUE(ParseUrl(server.Url("/p").c_str(), request.target));
    HttpResponse response;
    Pieces pieces;
    pieces.stopAfter = stopAfter;
    // One byte more than the limit, for the NUL after a full piece. The filler is not zero, so a
    // NUL that was never written shows up in Take.
    std::vector<char> line(limit + 1, '\x7f');
    HttpBody body;
    body.keep = [keep](const HttpResponse&) { return keep; };
    body.handler = &Pieces::Take;
    body.context = &pieces;
    body.lineBuffer = line.data();
    body.limit = limit;
    Outcome outcome;
    try {
        // If this throws, end keeps its kNotRead from the initializer, while the pieces taken up
        // to then are still copied below.
        outcome.end = HttpGet(session, request, response, body);
    } catch (const HttpError& error) {
        outcome.error = error.m_dwError;
    }
    outcome.pieces = pieces.got;
    outcome.terminated = pieces.terminated;
    return outcome;
}

using Lines = std::vector<std::string>;

// A piece ends after a line feed or once it holds limit bytes, and the line feed counts as one of
// them: at limit 3, "abc\n" gives "abc" and then "\n" alone. The chunked row sends "ab", "c\nd"
// and "ef\n" with pauses between; an unfinished line has to wait for the next chunk, giving
// "abc\n" and "def\n".
TEST(HttpGetTest, TheBodyIsCutAtLineFeedsAndAtTheLimit) {
    const std::string head = "HTTP/1.1 200 OK\r\n";
    struct Case {
        const char* what;
        ScriptedReply reply;
        unsigned limit;
        Lines pieces;
    } cases[] = {
        {"whole lines", ScriptedReply::Page("ab\ncd\n"), 8, {"ab\n", "cd\n"}},
        {"no line feed at the end", ScriptedReply::Page("ab\ncd"), 8, {"ab\n", "cd"}},
        {"a line longer than the limit",
         ScriptedReply::Page("abcdefgh\n"),
         3,
         {"abc", "def", "gh\n"}},
        {"a line exactly the limit", ScriptedReply::Page("abc\n"), 3, {"abc", "\n"}},
        {"a limit of one", ScriptedReply::Page("a\nb"), 1, {"a", "\n", "b"}},
        {"an empty body", ScriptedReply::Page(""), 8, {}},
        {"a NUL inside a line",
         ScriptedReply::Page(std::string("a\0b\nc", 5)),
         8,
         {std::string("a\0b\n", 4), "c"}},
        {"lines across the transfer's pieces",
         ScriptedReply()
             .Send(head + "Transfer-Encoding: chunked\r\n\r\n2\r\nab\r\n")
             .Pause(20ms)
             .Send("3\r\nc\nd\r\n")
             .Pause(20ms)
             .Send("3\r\nef\n\r\n0\r\n\r\n"),
         8,
         {"abc\n", "def\n"}},
        {"no length, ended by the close", ScriptedReply::Raw(head + "\r\nxy\nz"), 8, {"xy\n", "z"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackHttpServer server;
        server.Serve("/p", c.reply);
        const Outcome outcome = Get(server, c.limit);
        EXPECT_EQ(outcome.error, 0);
        EXPECT_EQ(outcome.end, HttpBodyEnd::kRead);
        EXPECT_EQ(outcome.pieces, c.pieces);
        EXPECT_TRUE(outcome.terminated);
    }
}

// With limit 0 the two outcomes differ by keep alone: a body that is not kept needs no room and
// ends without error, while a kept one throws error 43 before any piece is handed over.
TEST(HttpGetTest, ABodyNotKeptOrStoppedEndsTheTransferAtOnce) {
    LoopbackHttpServer server;
    // An endless body: reading on would end only at the 5 s limit, with an error.
    server.Serve("/p", ScriptedReply().Send("HTTP/1.1 200 OK\r\n\r\n").Endless("line\n"));
    struct Case {
        const char* what;
        // 8 holds the five bytes of "line\n", so each piece is one whole line.
        unsigned limit;
        bool keep;
        std::size_t stopAfter;
        HttpBodyEnd end;
        std::size_t pieces;
        long error;
    } cases[] = {
        {"not kept", 8, false, 0, HttpBodyEnd::kNotRead, 0, 0},
        {"not kept, no room", 0, false, 0, HttpBodyEnd::kNotRead, 0, 0},
        {"stopped at the first piece", 8, true, 1, HttpBodyEnd::kStopped, 1, 0},
        {"stopped at the third piece", 8, true, 3, HttpBodyEnd::kStopped, 3, 0},
        {"kept without room for a piece", 0, true, 0, HttpBodyEnd::kNotRead, 0, 43},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = Get(server, c.limit, c.keep, c.stopAfter);
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_EQ(outcome.end, c.end);
        // Parentheses pick the vector's count constructor: that many copies of "line\n", and none
        // for 0.
        EXPECT_EQ(outcome.pieces, Lines(c.pieces, "line\n"));
    }
}

}  // namespace
