// SPDX-License-Identifier: MIT
// Which hosts skip the proxy (loopback by its address, not by how its name
// begins), and the realm a challenge hands to the prompt, quoted or not.
#include <gtest/gtest.h>

#include <string>

#include "tests/fetch/fetch_harness.h"
#include "tests/support/http_server.h"
#include "tests/support/scoped_env.h"

namespace {

TEST(ProxyTest, OnlyLoopbackAddressesSkipTheProxy) {
    LoopbackHttpServer proxy;
    LoopbackHttpServer direct;
    const std::string port = std::to_string(direct.Port());
    direct.ServePage("/x", "<p>direct</p>\n");
    ScopedEnv httpProxy("http_proxy", proxy.Url(""));
    ScopedEnv noProxy("no_proxy", std::nullopt);
    ScopedEnv noProxyUpper("NO_PROXY", std::nullopt);
    struct Case {
        std::string url;
        bool proxied;
    } cases[] = {
        {"http://127.example.invalid/x", true},       {"http://127.0.0.1.example.invalid/x", true},
        {"http://localhost.example.invalid/x", true}, {"http://127.0.0.1:" + port + "/x", false},
        {"http://localhost:" + port + "/x", false},   {"http://LocalHost:" + port + "/x", false},
    };
    for (const Case& c : cases) {
        proxy.Serve(c.url, ScriptedReply::Page("<p>proxied</p>\n"));
    }
    for (const bool modern : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.url + (modern ? " modern" : " plain"));
            proxy.ClearRequests();
            FetchOptions options;
            options.modernWeb = modern;
            const FetchOutcome outcome = Fetch(c.url, options);
            EXPECT_EQ(outcome.result, kFetchOk) << outcome.diagnostics;
            EXPECT_EQ(outcome.text, c.proxied ? "proxied\n" : "direct\n");
            EXPECT_EQ(proxy.RequestCount(c.url), c.proxied ? 1 : 0);
        }
    }
    // Loopback over IPv6 is not sent to the proxy either, whether or not
    // anything listens there.
    proxy.ClearRequests();
    Fetch("http://[::1]:" + port + "/x");
    EXPECT_TRUE(proxy.Requests().empty());
}

TEST(RealmTest, TheRealmReachesThePromptWithoutQuotesOrLineEnd) {
    LoopbackHttpServer server;
    struct Case {
        const char* challenge;
        const char* realm;
    } cases[] = {
        {"WWW-Authenticate: Basic realm=\"Members\"", "Members"},
        {"WWW-Authenticate: Basic realm=Members", "Members"},
        {"WWW-Authenticate: Basic realm=Members, charset=\"UTF-8\"", "Members"},
        {"WWW-Authenticate: Basic realm=\"Members, staff\"", "Members, staff"},
        {"www-authenticate: basic REALM=Members", "Members"},
        {"WWW-Authenticate: Basic", ""},
    };
    for (const bool modern : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.challenge) + (modern ? " modern" : " plain"));
            server.Serve("/m", ScriptedReply::Page("", 401, std::string(c.challenge) + "\r\n"));
            FakePrompt prompt(false);
            FetchOptions options;
            options.modernWeb = modern;
            options.prompt = &prompt;
            EXPECT_EQ(Fetch(server.Url("/m"), options).result, kFetchBadUrl);
            ASSERT_EQ(prompt.realms.size(), 1u);
            EXPECT_EQ(prompt.realms[0], c.realm);
        }
    }
}

}  // namespace
