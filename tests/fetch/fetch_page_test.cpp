// SPDX-License-Identifier: MIT
// FetchPage against a scripted server: what is requested, how each status is
// answered, the redirect and the credentials prompt, the buffer's bounds.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <numeric>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fetch/checksum.h"
#include "fetch/markup_filter.h"
#include "tests/fetch/fetch_harness.h"
#include "tests/support/http_server.h"

namespace {

const std::string kStatus200 = "Status Code is 200\n";

class FetchPageTest : public testing::Test {
protected:
    LoopbackHttpServer m_server;
};

TEST_F(FetchPageTest, FetchesAndFiltersAPageWithTheRequestHeaders) {
    m_server.ServePage("/news", "<html><b>Hello</b> there\n</html>\nbye <i>now");
    const FetchOutcome outcome = Fetch(m_server.Url("/news?day=2&x=%41"));

    EXPECT_EQ(outcome.result, kFetchOk);
    EXPECT_EQ(outcome.text, "Hello there\n\nbye now");
    EXPECT_EQ(outcome.length, 20);
    EXPECT_TRUE(outcome.terminated);
    EXPECT_EQ(outcome.diagnostics, kStatus200);

    const auto requests = m_server.Requests("/news");
    ASSERT_EQ(requests.size(), 1u);
    const RecordedRequest& request = requests[0];
    EXPECT_EQ(request.requestLine, "GET /news?day=2&x=%41 HTTP/1.1");
    EXPECT_EQ(request.HeaderCount("Accept"), 1);
    EXPECT_EQ(request.Header("Accept"), "text/*");
    EXPECT_EQ(request.HeaderCount("User-Agent"), 1);
    EXPECT_EQ(request.Header("User-Agent"), "MFC_Tear_Sample");
    EXPECT_EQ(request.Header("Cache-Control"), "no-cache");
    EXPECT_EQ(request.Header("Pragma"), "no-cache");
    EXPECT_EQ(request.Header("Host"), "127.0.0.1:" + std::to_string(m_server.Port()));
    EXPECT_FALSE(request.HasHeader("Authorization"));
}

TEST_F(FetchPageTest, UrlsThatAreNotHttpMakeNoConnection) {
    const std::string port = std::to_string(m_server.Port());
    const std::string urls[] = {
        "https://127.0.0.1:" + port + "/p",
        "ftp://127.0.0.1:" + port + "/p",
        "127.0.0.1:" + port + "/p",
        "http:/127.0.0.1:" + port + "/p",
        "http://",
        "",
        "no url at all",
    };
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        const FetchOutcome outcome = Fetch(url);
        EXPECT_EQ(outcome.result, kFetchBadUrl);
        EXPECT_EQ(outcome.diagnostics, "Error: can only use URLs beginning with http://\n");
        EXPECT_EQ(outcome.length, kLengthUntouched);
    }
    EXPECT_TRUE(m_server.Requests().empty());
}

TEST_F(FetchPageTest, NoUrlOrNoRoomGives82AtOnceAndSilently) {
    EXPECT_EQ(Fetch(nullptr).result, kFetchNoRoom);
    EXPECT_EQ(Fetch(nullptr).diagnostics, "");

    m_server.ServePage("/p", "text");
    int length = kLengthUntouched;
    char buffer[4];
    testing::internal::CaptureStderr();
    EXPECT_EQ(FetchPage(m_server.Url("/p").c_str(), nullptr, 4, &length), kFetchNoRoom);
    EXPECT_EQ(FetchPage(m_server.Url("/p").c_str(), buffer, 0, &length), kFetchNoRoom);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(length, kLengthUntouched);
    EXPECT_TRUE(m_server.Requests().empty());
}

struct StatusCase {
    int status;
    const char* extraHeaders;
};

// Every status but 301 to 303 and 401 reads its body as the page's text;
// a 307 is not followed.
TEST_F(FetchPageTest, OtherStatusesReadTheirBodyAsText) {
    m_server.ServePage("/elsewhere", "the redirect target\n");
    const StatusCase cases[] = {{404, ""}, {500, ""}, {403, ""}, {307, "Location: /elsewhere\r\n"}};
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.status);
        const std::string path = "/status" + std::to_string(c.status);
        m_server.Serve(path, ScriptedReply::Page("<h1>Code " + std::to_string(c.status) + "</h1>\n",
                                                 c.status, c.extraHeaders));
        const FetchOutcome outcome = Fetch(m_server.Url(path));
        EXPECT_EQ(outcome.result, kFetchOk);
        EXPECT_EQ(outcome.text, "Code " + std::to_string(c.status) + "\n");
        EXPECT_EQ(outcome.diagnostics, "Status Code is " + std::to_string(c.status) + "\n");
    }
    EXPECT_EQ(m_server.RequestCount("/elsewhere"), 0);
}

TEST_F(FetchPageTest, EmptyBodiesSucceedWithLengthZero) {
    const std::pair<const char*, ScriptedReply> shapes[] = {
        {"content length 0", ScriptedReply::Page("")},
        {"closed at once", ScriptedReply::Raw("HTTP/1.0 200 OK\r\n\r\n")},
        {"chunked", ScriptedReply::Raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n"
                                       "Connection: close\r\n\r\n0\r\n\r\n")},
        {"tags only", ScriptedReply::Page("<html><body></body></html>")},
    };
    for (const auto& [name, reply] : shapes) {
        SCOPED_TRACE(name);
        m_server.Serve("/empty", reply);
        const FetchOutcome outcome = Fetch(m_server.Url("/empty"));
        EXPECT_EQ(outcome.result, kFetchOk);
        EXPECT_EQ(outcome.length, 0);
        EXPECT_TRUE(outcome.terminated);
        EXPECT_EQ(outcome.diagnostics, kStatus200);
    }
}

// Lines of every length from 1 to 1500 bytes (so some are longer than the
// line buffer), cut to exactly the wanted size.
std::string PlainText(std::size_t size) {
    std::string text;
    for (std::size_t width = 1; text.size() < size; width = width % 1500 + 97) {
        text.append(width - 1, static_cast<char>('a' + width % 26));
        text += '\n';
    }
    text.resize(size);
    return text;
}

TEST_F(FetchPageTest, TextOfCapacityMinusOneFitsAndOneMoreByteGives82) {
    const std::string fits = PlainText(kPageBufferSize - 1);
    m_server.ServePage("/fits", fits);
    const FetchOutcome outcome = Fetch(m_server.Url("/fits"));
    EXPECT_EQ(outcome.result, kFetchOk);
    EXPECT_EQ(outcome.length, 65535);
    EXPECT_TRUE(outcome.terminated);
    EXPECT_TRUE(outcome.text == fits);

    m_server.ServePage("/over", PlainText(kPageBufferSize));
    const FetchOutcome over = Fetch(m_server.Url("/over"));
    EXPECT_EQ(over.result, kFetchNoRoom);
    EXPECT_EQ(over.length, kLengthUntouched);
    EXPECT_EQ(over.diagnostics, kStatus200);  // 82 itself is silent

    // The limit counts the filtered text, not the bytes sent: the tags of a
    // far larger page do not count.
    m_server.ServePage("/tags", "<p>" + std::string(100000, 'x') + "</p>" + fits);
    EXPECT_EQ(Fetch(m_server.Url("/tags")).result, kFetchNoRoom);
    m_server.ServePage("/tags", "<" + std::string(20000, '\n') + ">" + fits);
    const FetchOutcome tagged = Fetch(m_server.Url("/tags"));
    EXPECT_EQ(tagged.result, kFetchOk);
    EXPECT_EQ(tagged.length, 65535);

    // A small buffer: capacity 1 holds only the NUL.
    m_server.ServePage("/one", "x");
    EXPECT_EQ(Fetch(m_server.Url("/one"), {}, 2).length, 1);
    EXPECT_EQ(Fetch(m_server.Url("/one"), {}, 1).result, kFetchNoRoom);
}

// A real page, sent in each way a server may frame a body: the text and
// the checksum match those made here from the file's own lines.
TEST_F(FetchPageTest, RealPageMatchesTheChecksumComputedFromItsFile) {
    std::ifstream file(TOLVANE_FETCH_TEST_DATA "/sample_page.html", std::ios::binary);
    ASSERT_TRUE(file.good());
    const std::string page((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    ASSERT_GT(page.size(), 8000u);
    ASSERT_EQ(page.back(), '\n');

    std::string expected;
    FilterState state;
    std::istringstream lines(page);
    for (std::string line; std::getline(lines, line);) {
        // Lines longer than the line buffer reach the filter in pieces.
        line += '\n';
        for (std::size_t at = 0; at < line.size(); at += 1023) {
            std::string piece = line.substr(at, 1023);
            FilterMarkupKeptLength(piece.data(), state);
            expected += piece.c_str();
        }
    }
    const int expectedSum =
        std::accumulate(expected.begin(), expected.end(), 0,
                        [](int sum, char c) { return sum + static_cast<unsigned char>(c); });
    ASSERT_NE(expected.find("Notices for plot holders"), std::string::npos);

    std::string chunked =
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    for (std::size_t at = 0, size = 1; at < page.size(); at += size, size = size * 7 % 4099 + 1) {
        const std::string piece = page.substr(at, size);
        std::ostringstream hex;
        hex << std::hex << piece.size();
        chunked += hex.str() + "\r\n" + piece + "\r\n";
    }
    chunked += "0\r\n\r\n";
    const std::pair<const char*, ScriptedReply> shapes[] = {
        {"content length", ScriptedReply::Page(page)},
        {"chunked", ScriptedReply::Raw(chunked)},
        {"until close", ScriptedReply::Raw("HTTP/1.0 200 OK\r\n\r\n" + page)},
        {"in small pieces", ScriptedReply()
                                .Send("HTTP/1.0 200 OK\r\n\r\n" + page.substr(0, 1000))
                                .Drip(page.substr(1000, 300), std::chrono::milliseconds(0))
                                .Send(page.substr(1300))},
    };
    for (const auto& [name, reply] : shapes) {
        SCOPED_TRACE(name);
        m_server.Serve("/sample.html", reply);
        const FetchOutcome outcome = Fetch(m_server.Url("/sample.html"));
        ASSERT_EQ(outcome.result, kFetchOk);
        EXPECT_TRUE(outcome.text == expected);
        EXPECT_EQ(PageChecksum(outcome.text.data(), outcome.length), expectedSum);
    }
}

TEST_F(FetchPageTest, EachFetchStartsOutsideAnyTagAndOutOfLinkMode) {
    m_server.ServePage("/open-tag", "text <a href=\"x\"\n");
    m_server.ServePage("/marker", std::string("<link href=\"") + MarkerUrl() + "\">\n");
    m_server.ServePage("/next", "after <b>bold</b>\n");
    EXPECT_EQ(Fetch(m_server.Url("/open-tag")).text, "text ");
    EXPECT_EQ(Fetch(m_server.Url("/next")).text, "after bold\n");
    EXPECT_EQ(Fetch(m_server.Url("/marker")).text, "");
    EXPECT_EQ(Fetch(m_server.Url("/next")).text, "after bold\n");
}

// The body reaches the filter in pieces of 1023 bytes: an anchor that
// begins at the last byte of a piece is cut and not matched, one that
// begins at the first byte of the next piece is.
TEST_F(FetchPageTest, LinkModeSeesLongLinesInPiecesOf1023Bytes) {
    const std::string anchor = "<A HREF=\"/conseils/detail_conseils_42.html\">";
    struct Case {
        std::size_t anchorAt;  // where the anchor begins in its line
        const char* text;
    } cases[] = {
        {1022, ""}, {1023, ">Buy now"}, {1024, ">Buy now"}, {2045, ""}, {2046, ">Buy now"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.anchorAt);
        m_server.ServePage("/news", std::string("<link href=\"") + MarkerUrl() + "\">\n" +
                                        std::string(c.anchorAt, 'x') + anchor + "Buy now</A>\n");
        const FetchOutcome outcome = Fetch(m_server.Url("/news"));
        EXPECT_EQ(outcome.result, kFetchOk);
        EXPECT_EQ(outcome.text, c.text);
    }
}

// Interim 1xx answers before the final one: the final status decides.
TEST_F(FetchPageTest, InterimAnswersAreSkippedAndTheFinalStatusDecides) {
    m_server.ServePage("/target", "<p>moved here</p>\n");
    const std::string early = "HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n";
    const std::string page =
        "HTTP/1.1 200 OK\r\nContent-Length: 12\r\nConnection: close\r\n\r\n"
        "<p>page</p>\n";
    struct Case {
        const char* name;
        std::string reply;
        const char* text;
        int prompts;
    } cases[] = {
        {"103 then 200", early + page, "page\n", 0},
        {"100 and 103 then 200", "HTTP/1.1 100 Continue\r\n\r\n" + early + page, "page\n", 0},
        {"103 then 301",
         early + "HTTP/1.1 301 Moved\r\nLocation: " + m_server.Url("/target") +
             "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
         "moved here\n", 0},
        {"103 then 401",
         early + "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"r\"\r\n"
                 "Content-Length: 0\r\nConnection: close\r\n\r\n",
         "page\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.Serve("/hinted", {ScriptedReply::Raw(c.reply), ScriptedReply::Raw(early + page)});
        FakePrompt prompt(true, "alice", "s3cret");
        FetchOptions options;
        options.prompt = &prompt;
        const FetchOutcome outcome = Fetch(m_server.Url("/hinted"), options);
        EXPECT_EQ(outcome.result, kFetchOk);
        EXPECT_EQ(outcome.text, c.text);
        EXPECT_EQ(outcome.diagnostics, kStatus200);
        EXPECT_EQ(prompt.calls, c.prompts);
    }
}

// Every fetch opens a connection of its own and closes it when it ends, even
// where the server would keep it open for more requests, and a redirect to
// the same server opens another.
TEST_F(FetchPageTest, EveryFetchOpensAndClosesItsOwnConnection) {
    const std::string kept = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nkept\n";
    m_server.Serve("/kept", ScriptedReply().Send(kept).Stall());
    m_server.Serve("/hop", ScriptedReply()
                               .Send("HTTP/1.1 302 Found\r\nLocation: " + m_server.Url("/kept") +
                                     "\r\nContent-Length: 0\r\n\r\n")
                               .Stall());
    for (const bool modern : {false, true}) {
        for (const char* path : {"/kept", "/kept", "/hop", "/kept"}) {
            SCOPED_TRACE(std::string(path) + (modern ? " modern" : ""));
            FetchOptions options = ShortLimits(5000, 2000, 5000);
            options.modernWeb = modern;
            const FetchOutcome outcome = Fetch(m_server.Url(path), options);
            EXPECT_EQ(outcome.result, kFetchOk) << outcome.diagnostics;
            EXPECT_EQ(outcome.text, "kept\n");
            // The client has closed its side: the server's stall is over.
            EXPECT_TRUE(m_server.WaitUntilIdle(std::chrono::seconds(5)));
        }
    }
    std::set<int> ports;
    for (const RecordedRequest& request : m_server.Requests()) {
        ports.insert(request.clientPort);
    }
    EXPECT_EQ(ports.size(), 10u);
    EXPECT_EQ(m_server.Requests().size(), 10u);
}

// ------------------------------------------------------------------ redirects

TEST_F(FetchPageTest, Follows301302And303OnceToA200) {
    m_server.ServePage("/target", "<p>moved here</p>\n");
    for (int status : {301, 302, 303}) {
        SCOPED_TRACE(status);
        m_server.ClearRequests();
        m_server.Serve("/old",
                       ScriptedReply::Page("<p>old body</p>\n", status,
                                           "Location: " + m_server.Url("/target") + "\r\n"));
        const FetchOutcome outcome = Fetch(m_server.Url("/old"));
        EXPECT_EQ(outcome.result, kFetchOk);
        EXPECT_EQ(outcome.text, "moved here\n");
        EXPECT_EQ(outcome.diagnostics, kStatus200);
        EXPECT_EQ(m_server.RequestCount("/old"), 1);
        const auto followed = m_server.Requests("/target");
        ASSERT_EQ(followed.size(), 1u);
        EXPECT_EQ(followed[0].Header("Accept"), "text/*");
        EXPECT_EQ(followed[0].Header("User-Agent"), "MFC_Tear_Sample");
    }
}

TEST_F(FetchPageTest, RedirectLocationIsTheFirstExactLocationText) {
    m_server.ServePage("/decoy", "decoy\n");
    m_server.ServePage("/real", "real\n");
    m_server.ServePage("/bare", "bare\n");
    const std::string decoy = m_server.Url("/decoy");
    const std::string real = m_server.Url("/real");
    struct Case {
        const char* name;
        std::string reply;
        const char* text;
    } cases[] = {
        {"content-location first",
         "HTTP/1.1 302 Found\r\nContent-Location: " + decoy + "\r\nLocation: " + real +
             "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
         "decoy\n"},
        {"location last",
         "HTTP/1.1 302 Found\r\nContent-Length: 0\r\nConnection: close\r\nLocation: " + real +
             "\r\n\r\n",
         "real\n"},
        {"headers without CR",
         "HTTP/1.1 302 Found\nLocation: " + m_server.Url("/bare") + "\nContent-Length: 3\n\nold",
         "bare\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.Serve("/moved", ScriptedReply::Raw(c.reply));
        const FetchOutcome outcome = Fetch(m_server.Url("/moved"));
        EXPECT_EQ(outcome.result, kFetchOk);
        EXPECT_EQ(outcome.text, c.text);
    }
    EXPECT_EQ(m_server.RequestCount("/decoy"), 1);
}

TEST_F(FetchPageTest, RedirectsThatCannotBeFollowedGive2) {
    m_server.Serve("/gone", ScriptedReply::Page("", 301));
    m_server.Serve("/again",
                   ScriptedReply::Page("", 301, "Location: " + m_server.Url("/x") + "\r\n"));
    m_server.Serve("/locked",
                   ScriptedReply::Page("", 401, "WWW-Authenticate: Basic realm=\"r\"\r\n"));
    m_server.Serve("/missing", ScriptedReply::Page("not here", 404));
    const std::string port = std::to_string(m_server.Port());
    struct Case {
        std::string headers;
        std::string diagnostics;
    } cases[] = {
        {"", "Error: Site redirects with no new location\n"},
        {"location: " + m_server.Url("/x") + "\r\n",
         "Error: Site redirects with no new location\n"},
        {"Location: /relative/page\r\n", "Error: the redirected URL could not be parsed.\n"},
        {"Location: https://127.0.0.1:" + port + "/x\r\n",
         "Error: the redirected URL does not reference a HTTP resource.\n"},
        {"Location: " + m_server.Url("/again") + "\r\n", "Error: Got status code 301\n"},
        {"Location: " + m_server.Url("/locked") + "\r\n", "Error: Got status code 401\n"},
        {"Location: " + m_server.Url("/missing") + "\r\n", "Error: Got status code 404\n"},
    };
    FakePrompt prompt(true, "alice", "s3cret");
    FetchOptions options;
    options.prompt = &prompt;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headers);
        m_server.Serve("/moved", ScriptedReply::Page("body", 302, c.headers));
        const FetchOutcome outcome = Fetch(m_server.Url("/moved"), options);
        EXPECT_EQ(outcome.result, kFetchFailed);
        EXPECT_EQ(outcome.diagnostics, c.diagnostics);
        EXPECT_EQ(outcome.length, kLengthUntouched);
    }
    EXPECT_EQ(prompt.calls, 0);  // a 401 after the redirect is never prompted for
    EXPECT_EQ(m_server.RequestCount("/x"), 0);
}

// ---------------------------------------------------------------- credentials

ScriptedReply Challenge(const std::string& body) {
    return ScriptedReply::Page(body, 401, "WWW-Authenticate: Basic realm=\"Plot holders\"\r\n");
}

TEST_F(FetchPageTest, CredentialsFromThePromptGoWithTheResentRequest) {
    m_server.Serve("/members", {Challenge("<p>first refusal</p>\n"),
                                ScriptedReply::Page("<p>members only</p>\n")});
    FakePrompt prompt(true, "alice", "s3cret");
    FetchOptions options;
    options.prompt = &prompt;
    const FetchOutcome outcome = Fetch(m_server.Url("/members"), options);

    EXPECT_EQ(outcome.result, kFetchOk);
    EXPECT_EQ(outcome.text, "members only\n");
    EXPECT_EQ(outcome.diagnostics, kStatus200);
    EXPECT_EQ(prompt.calls, 1);
    EXPECT_EQ(prompt.hosts, std::vector<std::string>{"127.0.0.1"});
    EXPECT_EQ(prompt.realms, std::vector<std::string>{"Plot holders"});
    const auto requests = m_server.Requests("/members");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0].HasHeader("Authorization"));
    EXPECT_EQ(requests[1].Header("Authorization"), "Basic YWxpY2U6czNjcmV0");
    EXPECT_EQ(requests[1].Header("Accept"), "text/*");
}

TEST_F(FetchPageTest, ASecond401IsReadAsTheTextWithoutASecondPrompt) {
    m_server.Serve("/members", {Challenge("first\n"), Challenge("<b>wrong password</b>\n")});
    FakePrompt prompt(true, "alice", "wrong");
    FetchOptions options;
    options.prompt = &prompt;
    const FetchOutcome outcome = Fetch(m_server.Url("/members"), options);
    EXPECT_EQ(outcome.result, kFetchOk);
    EXPECT_EQ(outcome.text, "wrong password\n");
    EXPECT_EQ(outcome.diagnostics, "Status Code is 401\n");
    EXPECT_EQ(prompt.calls, 1);
    EXPECT_EQ(m_server.RequestCount("/members"), 2);
}

TEST_F(FetchPageTest, A401EndsWith1WhenTheUserGivesUpOrNoPromptIsThere) {
    m_server.Serve("/members", Challenge("refused\n"));
    FakePrompt refusing(false);
    FetchOptions withPrompt;
    withPrompt.prompt = &refusing;
    for (const FetchOptions& options : {withPrompt, FetchOptions{}}) {
        m_server.ClearRequests();
        const FetchOutcome outcome = Fetch(m_server.Url("/members"), options);
        EXPECT_EQ(outcome.result, kFetchBadUrl);
        EXPECT_EQ(outcome.diagnostics, "Access denied: Invalid password\n");
        EXPECT_EQ(outcome.length, kLengthUntouched);
        EXPECT_EQ(m_server.RequestCount("/members"), 1);
    }
    EXPECT_EQ(refusing.calls, 1);
}

// A user who takes longer to type than the fetch may last: the prompt's
// time is the user's, not the server's, with the switch off and on.
TEST_F(FetchPageTest, TheTimeAPromptIsOpenCountsAgainstNoLimit) {
    class SlowPrompt : public FakePrompt {
    public:
        SlowPrompt() : FakePrompt(true, "alice", "s3cret") {}
        bool PromptCredentials(const std::string& host, const std::string& realm, std::string& user,
                               std::string& password) override {
            // The user reads the prompt and types: time passes, nothing to
            // wait on, longer than the fetch's (short) limits.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return FakePrompt::PromptCredentials(host, realm, user, password);
        }
    };
    for (const bool modern : {false, true}) {
        SCOPED_TRACE(modern);
        m_server.ClearRequests();
        m_server.Serve("/members", {Challenge("refused\n"), ScriptedReply::Page("inside\n")});
        SlowPrompt prompt;
        FetchOptions options = ShortLimits(200, 200, 200);
        options.prompt = &prompt;
        options.modernWeb = modern;
        const FetchOutcome outcome = Fetch(m_server.Url("/members"), options);
        EXPECT_EQ(outcome.result, kFetchOk) << outcome.diagnostics;
        EXPECT_EQ(outcome.text, "inside\n");
        const auto requests = m_server.Requests("/members");
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[1].Header("Authorization"), "Basic YWxpY2U6czNjcmV0");
    }
}

TEST_F(FetchPageTest, ResentRequestMayBeRedirected) {
    m_server.ServePage("/inside", "welcome\n");
    m_server.Serve("/door",
                   {Challenge(""),
                    ScriptedReply::Page("", 302, "Location: " + m_server.Url("/inside") + "\r\n")});
    FakePrompt prompt(true, "alice", "s3cret");
    FetchOptions options;
    options.prompt = &prompt;
    const FetchOutcome outcome = Fetch(m_server.Url("/door"), options);
    EXPECT_EQ(outcome.result, kFetchOk);
    EXPECT_EQ(outcome.text, "welcome\n");
    // The credentials belong to the request they were typed for only.
    const auto followed = m_server.Requests("/inside");
    ASSERT_EQ(followed.size(), 1u);
    EXPECT_FALSE(followed[0].HasHeader("Authorization"));
}

}  // namespace
