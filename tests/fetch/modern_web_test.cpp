// SPDX-License-Identifier: MIT
// FetchPage with the modern-web switch on: https against loopback servers
// with certificates made for the test, redirects as browsers follow them,
// error answers, compressed bodies and where typed credentials may go.
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <algorithm>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fetch/checksum.h"
#include "tests/fetch/fetch_harness.h"
#include "tests/support/compressed_body.h"
#include "tests/support/http_server.h"
#include "tests/support/suite_certificates.h"

namespace {

// The options come by value, so the caller's own copy keeps its switch as it was; a plain Fetch
// without this wrapper tests the other mode.
FetchOptions Modern(FetchOptions options = {}) {
    options.modernWeb = true;
    return options;
}

const std::string kStatus200 = "Status Code is 200\n";

// GoogleTest builds a new fixture for each test, so both servers start with no pages and an empty
// request log. The base class is constructed before the members, which is why Certificates() can
// be used in the initializer.
class ModernWebTest : public WithSuiteCertificates<testing::Test> {
protected:
    LoopbackHttpServer m_plain;
    LoopbackHttpServer m_secure{Certificates().Trusted()};
};

TEST_F(ModernWebTest, AnHttpsPageIsFetchedOnlyWithTheSwitchOn) {
    m_secure.ServePage("/news", "<p>Secure <b>news</b></p>\n");
    const FetchOutcome outcome = Fetch(m_secure.Url("/news"), Modern());
    EXPECT_EQ(outcome.result, kFetchOk);
    EXPECT_EQ(outcome.text, "Secure news\n");
    EXPECT_EQ(outcome.diagnostics, kStatus200);
    ASSERT_EQ(m_secure.RequestCount("/news"), 1);
    EXPECT_EQ(m_secure.Requests("/news")[0].Header("Accept"), "text/*");

    // The same https address is now refused as a bad address, and the request count below stays at
    // 1, so the server got no second request.
    const FetchOutcome off = Fetch(m_secure.Url("/news"));
    EXPECT_EQ(off.result, kFetchBadUrl);
    EXPECT_EQ(off.diagnostics, "Error: can only use URLs beginning with http://\n");
    EXPECT_EQ(m_secure.RequestCount("/news"), 1);
}

TEST_F(ModernWebTest, AddressesThatAreNeitherHttpNorHttpsMakeNoConnection) {
    const std::string port = std::to_string(m_plain.Port());
    // The explicit std::string around the literals gives the list one element type; a range-for
    // over mixed types would not compile. The last entry has an accepted scheme but no host, and
    // is refused with the same message.
    for (const std::string& url :
         {"ftp://127.0.0.1:" + port + "/p", std::string("file:///etc/passwd"),
          std::string("no url"), std::string("https://")}) {
        SCOPED_TRACE(url);
        const FetchOutcome outcome = Fetch(url, Modern());
        EXPECT_EQ(outcome.result, kFetchBadUrl);
        EXPECT_EQ(outcome.diagnostics,
                  "Error: can only use URLs beginning with http:// or https://\n");
    }
    // The ftp address names the port of this running server, so a request sent there in spite of
    // the refusal would be in its log.
    EXPECT_TRUE(m_plain.Requests().empty());
}

TEST_F(ModernWebTest, HttpToHttpsToARelativeLocationIsFollowed) {
    m_plain.Serve("/start",
                  ScriptedReply::Page("old\n", 301, "Location: " + m_secure.Url("/a/b") + "\r\n"));
    // The lower-case header name and the blanks around the value must not matter. The relative
    // address is resolved against /a/b, so its last segment is replaced and the next request is
    // for /a/c?page=2.
    m_secure.Serve("/a/b", ScriptedReply::Page("moving on\n", 302, "location:  c?page=2 \r\n"));
    m_secure.ServePage("/a/c", "<p>arrived</p>\n");
    const FetchOutcome outcome = Fetch(m_plain.Url("/start"), Modern());
    EXPECT_EQ(outcome.result, kFetchOk);
    EXPECT_EQ(outcome.text, "arrived\n");
    // Only the final answer's status is reported; the 301 and the 302 leave no line.
    EXPECT_EQ(outcome.diagnostics, kStatus200);
    // The server looks requests up by path without the query, while target holds the full text
    // that was sent.
    const auto final = m_secure.Requests("/a/c");
    ASSERT_EQ(final.size(), 1u);
    EXPECT_EQ(final[0].target, "/a/c?page=2");
    EXPECT_EQ(final[0].Header("User-Agent"), "MFC_Tear_Sample");
}

TEST_F(ModernWebTest, EveryRedirectStatusIsFollowedWithItsLocationResolved) {
    m_plain.ServePage("/dir/target", "target\n");
    const std::string authority = "127.0.0.1:" + std::to_string(m_plain.Port());
    // The locations are resolved against /dir/old. For "../dir/./target?x=1" the base directory
    // /dir/ goes up to /, down into dir again, and the single dot drops out, which gives
    // /dir/target?x=1. The form starting with "//" takes its scheme from the current address, and
    // the part after '#' is not sent.
    struct Case {
        int status;
        std::string location;
        const char* target;  // the request the redirect leads to
    } cases[] = {
        {301, "/dir/target", "/dir/target"},
        {302, "target", "/dir/target"},
        {303, "../dir/./target?x=1", "/dir/target?x=1"},
        {307, "//" + authority + "/dir/target", "/dir/target"},
        {308, "http://" + authority + "/dir/target#part", "/dir/target"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // The log must be emptied for each case, since the size check below expects exactly one
        // request to the target.
        m_plain.ClearRequests();
        m_plain.Serve("/dir/old",
                      ScriptedReply::Page("old\n", c.status, "Location: " + c.location + "\r\n"));
        const FetchOutcome outcome = Fetch(m_plain.Url("/dir/old"), Modern());
        EXPECT_EQ(outcome.result, kFetchOk);
        EXPECT_EQ(outcome.text, "target\n");
        const auto followed = m_plain.Requests("/dir/target");
        ASSERT_EQ(followed.size(), 1u);
        EXPECT_EQ(followed[0].target, c.target);
    }
}

TEST_F(ModernWebTest, FiveRedirectsAreFollowedAndASixthIsRefused) {
    // The pages /hop0 to /hop5 each redirect to the next and /hop6 is the end. Starting at /hop1
    // takes five redirects, and starting at /hop0 takes six.
    for (int hop = 0; hop < 6; ++hop) {
        m_plain.Serve(
            "/hop" + std::to_string(hop),
            ScriptedReply::Page("", 302, "Location: /hop" + std::to_string(hop + 1) + "\r\n"));
    }
    m_plain.ServePage("/hop6", "the end\n");
    const FetchOutcome five = Fetch(m_plain.Url("/hop1"), Modern());
    EXPECT_EQ(five.result, kFetchOk);
    EXPECT_EQ(five.text, "the end\n");

    const FetchOutcome six = Fetch(m_plain.Url("/hop0"), Modern());
    EXPECT_EQ(six.result, kFetchFailed);
    EXPECT_EQ(six.diagnostics, "Error: Site redirects more than 5 times\n");
    // A failed fetch must leave the caller's length as it was, so the harness's starting value is
    // still there.
    EXPECT_EQ(six.length, kLengthUntouched);
}

TEST_F(ModernWebTest, RedirectsThatCannotBeFollowedGive2) {
    m_plain.ServePage("/plain", "plain\n");
    struct Case {
        LoopbackHttpServer* server;
        std::string headers;
        const char* diagnostics;
    } cases[] = {
        {&m_secure, "Location: " + m_plain.Url("/plain") + "\r\n",
         "Error: the redirected URL leaves https for plain http.\n"},
        {&m_plain, "", "Error: Site redirects with no new location\n"},
        {&m_plain, "Location: \r\n", "Error: Site redirects with no new location\n"},
        {&m_plain, "Location: ftp://127.0.0.1/file\r\n",
         "Error: the redirected URL does not reference a HTTP resource.\n"},
        {&m_plain, "Location: http://[::1\r\n", "Error: the redirected URL could not be parsed.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headers);
        c.server->Serve("/moved", ScriptedReply::Page("body\n", 302, c.headers));
        const FetchOutcome outcome = Fetch(c.server->Url("/moved"), Modern());
        EXPECT_EQ(outcome.result, kFetchFailed);
        EXPECT_EQ(outcome.diagnostics, c.diagnostics);
        EXPECT_EQ(outcome.length, kLengthUntouched);
    }
    // The refused step from https to http must not reach its target: the refusal comes before a
    // request is sent, not after the answer is read.
    EXPECT_EQ(m_plain.RequestCount("/plain"), 0);
}

TEST_F(ModernWebTest, ErrorAnswersAreFailuresWithTheirStatus) {
    for (int status : {400, 403, 404, 410, 500, 503}) {
        SCOPED_TRACE(status);
        // Serving the same path again replaces its script, so each round answers with its own
        // status.
        m_secure.Serve("/error", ScriptedReply::Page("<h1>Sorry</h1>\n", status));
        const FetchOutcome outcome = Fetch(m_secure.Url("/error"), Modern());
        EXPECT_EQ(outcome.result, kFetchFailed);
        EXPECT_EQ(outcome.diagnostics, "Error: Got status code " + std::to_string(status) + "\n");
        EXPECT_EQ(outcome.length, kLengthUntouched);
    }
    // The same answer with the switch off is read as the page.
    m_plain.Serve("/error", ScriptedReply::Page("<h1>Sorry</h1>\n", 503));
    // With the switch off the 503 page counts as a success; the next line fetches the same address
    // with the switch on and fails.
    EXPECT_EQ(Fetch(m_plain.Url("/error")).result, kFetchOk);
    EXPECT_EQ(Fetch(m_plain.Url("/error"), Modern()).result, kFetchFailed);
}

TEST_F(ModernWebTest, CertificatesThatCannotBeVerifiedFailWithTheirCause) {
    LoopbackHttpServer selfSigned(Certificates().SelfSigned());
    LoopbackHttpServer wrongName(Certificates().WrongName());
    LoopbackHttpServer expired(Certificates().Expired());
    LoopbackHttpServer notYetValid(Certificates().NotYetValid());
    // A chain that would verify but for its size: refused as it arrives,
    // before any of it is parsed or checked.
    LoopbackHttpServer hugeChain(Certificates().HugeChain());
    // The number in brackets is libcurl's error code: 60 means that the server's certificate
    // failed verification, and 35 that the TLS handshake failed. The oversized chain gives 35
    // because it is refused during the handshake, before verification.
    struct Case {
        LoopbackHttpServer* server;
        const char* error;
        const char* cause;
    } cases[] = {
        {&selfSigned, "Error: (60) ", "self-signed certificate"},
        {&wrongName, "Error: (60) ",
         "no alternative certificate subject name matches target host name"},
        {&expired, "Error: (60) ", "certificate has expired"},
        {&notYetValid, "Error: (60) ", "certificate is not yet valid"},
        {&hugeChain, "Error: (35) ", "excessive message size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cause);
        c.server->ServePage("/p", "secret page\n");
        const FetchOutcome outcome = Fetch(c.server->Url("/p"), Modern());
        EXPECT_EQ(outcome.result, kFetchFailed);
        // Searching backwards from position 0 can match only at the start, so this is a test for a
        // prefix.
        EXPECT_EQ(outcome.diagnostics.rfind(c.error, 0), 0u) << outcome.diagnostics;
        EXPECT_NE(outcome.diagnostics.find(c.cause), std::string::npos) << outcome.diagnostics;
        EXPECT_EQ(CountLines(outcome.diagnostics), 1);
        // The handshake fails before the request is sent, so the server never sees the path.
        EXPECT_EQ(c.server->RequestCount("/p"), 0);
    }
}

TEST_F(ModernWebTest, TheTestCaIsTrustedOnlyThroughTheVariable) {
    m_secure.ServePage("/p", "page\n");
    // Without the variable the test's own authority is unknown and verification fails with 60.
    // With a path that does not exist the file cannot be loaded, which gives the separate code 77
    // and a message naming the path.
    unsetenv("CURL_CA_BUNDLE");
    const FetchOutcome outcome = Fetch(m_secure.Url("/p"), Modern());
    setenv("CURL_CA_BUNDLE", "/nonexistent/ca.pem", 1);
    const FetchOutcome missing = Fetch(m_secure.Url("/p"), Modern());
    // The variable points to the suite's authority again before the first check, so a failed check
    // here cannot leave later tests in this process unable to verify their server.
    setenv("CURL_CA_BUNDLE", Certificates().CaFile().c_str(), 1);
    EXPECT_EQ(outcome.result, kFetchFailed);
    EXPECT_EQ(outcome.diagnostics.rfind("Error: (60) ", 0), 0u) << outcome.diagnostics;
    EXPECT_EQ(missing.result, kFetchFailed);
    EXPECT_EQ(missing.diagnostics.rfind("Error: (77) ", 0), 0u) << missing.diagnostics;
    EXPECT_NE(missing.diagnostics.find("/nonexistent/ca.pem"), std::string::npos);
    EXPECT_EQ(m_secure.RequestCount("/p"), 0);
}

std::string Brotli(const std::string& text) {
    // This size is the capacity on the way into the encoder and the number of bytes written on the
    // way out, so the resize afterwards cuts off the unused tail.
    std::size_t size = BrotliEncoderMaxCompressedSize(text.size());
    std::string out(size, '\0');
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                          text.size(), reinterpret_cast<const uint8_t*>(text.data()), &size,
                          reinterpret_cast<uint8_t*>(out.data()));
    out.resize(size);
    return out;
}

TEST_F(ModernWebTest, ACompressedBodyGivesTheTextOfThePlainOne) {
    std::string page;
    for (int i = 0; i < 1500; ++i) {
        page += "<p>Line " + std::to_string(i) + " of the <b>notices</b></p>\n";
    }
    m_secure.ServePage("/plain", page);
    const FetchOutcome plain = Fetch(m_secure.Url("/plain"), Modern());
    ASSERT_EQ(plain.result, kFetchOk);
    // The 1500 lines have 22 to 25 characters each once their tags are gone, so a shorter result
    // would mean that text was lost and the comparisons below would prove little.
    ASSERT_GT(plain.length, 30000);
    const auto asked = m_secure.Requests("/plain");
    ASSERT_EQ(asked.size(), 1u);
    const std::string accepted = asked[0].Header("Accept-Encoding");
    EXPECT_EQ(accepted.rfind("gzip, deflate", 0), 0u) << accepted;

    // The second argument is zlib's window size in bits: 15 gives the zlib format, which HTTP
    // calls deflate, and adding 16 gives a gzip wrapper instead.
    const std::pair<const char*, std::string> encodings[] = {
        {"gzip", Compressed(page, 15 + 16)},
        {"deflate", Compressed(page, 15)},
        {"br", Brotli(page)},
    };
    for (const auto& [name, body] : encodings) {
        SCOPED_TRACE(name);
        if (accepted.find(name) == std::string::npos) {
            continue;  // a libcurl built without this decoder does not ask for it
        }
        // The body must really be much smaller than the page, or the case would not show that
        // anything was decoded.
        ASSERT_LT(body.size(), page.size() / 4);
        m_secure.Serve("/packed", ScriptedReply::Page(body, 200,
                                                      std::string("Content-Encoding: ") + name +
                                                          "\r\nContent-Type: text/html\r\n"));
        const FetchOutcome packed = Fetch(m_secure.Url("/packed"), Modern());
        ASSERT_EQ(packed.result, kFetchOk);
        // Comparing inside EXPECT_TRUE keeps a failure from printing both long texts.
        EXPECT_TRUE(packed.text == plain.text);
        EXPECT_EQ(PageChecksum(packed.text.data(), packed.length),
                  PageChecksum(plain.text.data(), plain.length));
    }

    // With the switch off nothing compressed is asked for.
    m_plain.ServePage("/plain", page);
    EXPECT_EQ(Fetch(m_plain.Url("/plain")).result, kFetchOk);
    EXPECT_FALSE(m_plain.Requests("/plain")[0].HasHeader("Accept-Encoding"));
}

// The fetcher fills whatever capacity the caller gives: a large buffer takes
// a page far beyond 64 KB of text, sent compressed, and one byte too few
// still gives 82.
TEST_F(ModernWebTest, ALargeBufferTakesALargePage) {
    std::string text;
    for (int i = 0; text.size() < 300 * 1024; ++i) {
        text += "Paragraph " + std::to_string(i) + " of a long article.\n";
    }
    m_secure.Serve("/long", ScriptedReply::Page(Compressed("<p>" + text + "</p>", 15 + 16), 200,
                                                "Content-Encoding: gzip\r\n"));
    constexpr unsigned kLarge = 8u * 1024 * 1024;
    const FetchOutcome outcome = Fetch(m_secure.Url("/long"), Modern(), kLarge);
    EXPECT_EQ(outcome.result, kFetchOk);
    // The length equals that of the source because line ends are replaced one for one: "a.\nb.\n"
    // becomes "a. b.\n", six characters in both.
    EXPECT_EQ(outcome.length, static_cast<int>(text.size()));
    // One paragraph: each line end inside it counts as one blank, and the
    // paragraph ends its line.
    std::string visible = text;
    std::replace(visible.begin(), visible.end(), '\n', ' ');
    // The replacement above also turned the last line end into a blank; it is put back because the
    // end of the paragraph writes a line feed there.
    visible.back() = '\n';
    EXPECT_TRUE(outcome.text == visible);
    EXPECT_TRUE(outcome.terminated);

    const auto exact = static_cast<unsigned>(text.size());
    // The extra byte is for the terminating NUL: a capacity equal to the text's length is already
    // too small.
    EXPECT_EQ(Fetch(m_secure.Url("/long"), Modern(), exact + 1).result, kFetchOk);
    EXPECT_EQ(Fetch(m_secure.Url("/long"), Modern(), exact).result, kFetchNoRoom);
    EXPECT_EQ(Fetch(m_secure.Url("/long"), Modern()).result, kFetchNoRoom);
}

ScriptedReply Challenge() {
    return ScriptedReply::Page("", 401, "WWW-Authenticate: Basic realm=\"members\"\r\n");
}

TEST_F(ModernWebTest, TypedCredentialsFollowARedirectOnlyToTheSameServer) {
    const std::string port = std::to_string(m_plain.Port());
    LoopbackHttpServer otherPort;  // the same host and scheme
    m_plain.ServePage("/inside", "welcome\n");
    struct Case {
        const char* name;
        std::string location;
        bool carried;
    } cases[] = {
        {"same server", "/inside", true},
        {"same server by another name", "http://localhost:" + port + "/inside", false},
        {"another port, same scheme", otherPort.Url("/inside"), false},
        {"another port and scheme", m_secure.Url("/inside"), false},
    };
    m_secure.ServePage("/inside", "welcome\n");
    otherPort.ServePage("/inside", "welcome\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_plain.ClearRequests();
        m_secure.ClearRequests();
        otherPort.ClearRequests();
        // The replies are given in turn: the first request is challenged, and the repeated one
        // with the typed credentials gets the redirect.
        m_plain.Serve("/door", {Challenge(),
                                ScriptedReply::Page("", 302, "Location: " + c.location + "\r\n")});
        FakePrompt prompt(true, "alice", "s3cret");
        FetchOptions options;
        options.prompt = &prompt;
        const FetchOutcome outcome = Fetch(m_plain.Url("/door"), Modern(options));
        EXPECT_EQ(outcome.result, kFetchOk);
        EXPECT_EQ(outcome.text, "welcome\n");
        EXPECT_EQ(prompt.calls, 1);
        // The request may have landed on any of the three servers, so their logs are joined.
        // Exactly one entry shows that the redirect was followed once, and its header can be
        // checked wherever it arrived.
        auto followed = m_plain.Requests("/inside");
        for (const LoopbackHttpServer* server : {&m_secure, &otherPort}) {
            const auto elsewhere = server->Requests("/inside");
            followed.insert(followed.end(), elsewhere.begin(), elsewhere.end());
        }
        ASSERT_EQ(followed.size(), 1u);
        EXPECT_EQ(followed[0].HasHeader("Authorization"), c.carried);
    }
}

TEST_F(ModernWebTest, A401ThatLeadsToNoPromptIsAFailure) {
    // Refused again after the prompt: no second prompt, and an error answer.
    m_secure.Serve("/members", Challenge());
    FakePrompt prompt(true, "alice", "wrong");
    FetchOptions options;
    options.prompt = &prompt;
    const FetchOutcome again = Fetch(m_secure.Url("/members"), Modern(options));
    EXPECT_EQ(again.result, kFetchFailed);
    EXPECT_EQ(again.diagnostics, "Error: Got status code 401\n");
    EXPECT_EQ(prompt.calls, 1);
    // Index 0 is the request that drew the challenge, so the one after the prompt, which carries
    // what was typed, is at index 1.
    EXPECT_EQ(m_secure.Requests("/members")[1].Header("Authorization"), "Basic YWxpY2U6d3Jvbmc=");

    // The user gives up: as with the switch off.
    FakePrompt refusing(false);
    options.prompt = &refusing;
    const FetchOutcome refused = Fetch(m_secure.Url("/members"), Modern(options));
    // Giving up at the prompt has its own result and message, unlike a password the server
    // refuses, which ends above as a failure with status 401.
    EXPECT_EQ(refused.result, kFetchBadUrl);
    EXPECT_EQ(refused.diagnostics, "Access denied: Invalid password\n");
}

}  // namespace
