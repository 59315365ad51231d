// SPDX-License-Identifier: MIT
// An answer the fetch does not keep (a redirect, a challenge) ends with its
// headers: its body is never read, however long it would run, and the fetch
// goes on at once with the next request.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "fetch/fetch_page.h"
#include "tests/support/http_server.h"

namespace {

class LineSink : public IFetchDiagnostics {
public:
    void WriteDiagnostic(const std::string& line) override { lines += line; }
    std::string lines;
};

class YesPrompt : public ICredentialsPrompt {
public:
    bool PromptCredentials(const std::string&, const std::string&, std::string& user,
                           std::string& password) override {
        user = "ann";
        password = "secret";
        return true;
    }
};

ScriptedReply EndlessAnswer(const std::string& head) {
    return ScriptedReply().Send(head + "\r\n").Endless("<p>never read</p>\n");
}

TEST(AnswerHeadersTest, RedirectsAndChallengesWithEndlessBodiesAreLeftAtTheirHeaders) {
    LoopbackHttpServer server;
    server.ServePage("/page", "<p>the page</p>\n");
    server.Serve("/moved",
                 EndlessAnswer("HTTP/1.1 302 Found\r\nLocation: " + server.Url("/page") + "\r\n"));
    server.Serve("/members", {EndlessAnswer("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic "
                                            "realm=\"r\"\r\n"),
                              ScriptedReply::Page("<p>the page</p>\n")});
    for (const bool modern : {false, true}) {
        for (const char* path : {"/moved", "/members"}) {
            SCOPED_TRACE(std::string(path) + (modern ? ", modern" : ", plain"));
            server.ClearRequests();
            LineSink sink;
            YesPrompt prompt;
            FetchOptions options;
            options.modernWeb = modern;
            options.diagnostics = &sink;
            options.prompt = &prompt;
            // Reading an endless body would end only at one of these limits.
            options.limits = FetchLimits{5000, 5000, 20000};
            char buffer[4096];
            int length = -1;
            EXPECT_EQ(FetchPage(server.Url(path).c_str(), buffer, sizeof buffer, &length, options),
                      kFetchOk);
            EXPECT_EQ(sink.lines, "Status Code is 200\n");
            // Both the line filter and the modern page text end the line.
            EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(std::max(length, 0))),
                      "the page\n");
        }
    }
}

}  // namespace
