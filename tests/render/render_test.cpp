// SPDX-License-Identifier: MIT
// What a page read with a browser gives: the text its scripts write, without
// what its stylesheet hides, through the same rules as a fetched page.
#include "fetch/page_rules.h"
#include "tests/render/render_fixture.h"

namespace {

// A shop page: the price comes from the server by fetch() and is written
// 200 ms later; a menu and a banner are hidden by the stylesheet only.
constexpr const char* kShopPage = R"(<!DOCTYPE html>
<html><head><title>Shop</title>
<style>.menu { display: none } .gone { visibility: hidden } .row { visibility: collapse }</style>
</head><body>
<p>Price: <span id="price">Loading</span></p>
<div class="menu">Menu entry</div><p class="gone">Banner</p>
<table><tr class="row"><td>Collapsed row</td></tr><tr><td>Shown row</td></tr></table>
<!-- a comment -->
<script>
fetch("/price").then(r => r.text()).then(t =>
  setTimeout(() => { document.getElementById("price").textContent = t; }, 200));
</script></body></html>
)";

TEST_F(RenderTest, ScriptWrittenTextCountsAndStylesheetHiddenTextDoesNot) {
    server.ServePage("/shop", kShopPage);
    server.ServePage("/price", "12.50 EUR", "text/plain");
    CPageRenderer renderer(kQuick);
    const Rendered page = Render(renderer, server.Url("/shop"));
    ASSERT_EQ(page.result, kFetchOk) << page.lines;
    EXPECT_EQ(page.text, "Shop\nPrice: 12.50 EUR\nShown row\n");

    // The same page fetched: the price is never there.
    std::vector<char> buffer(1u << 20);
    int length = 0;
    FetchOptions options;
    options.modernWeb = true;
    ASSERT_EQ(FetchPage(server.Url("/shop").c_str(), buffer.data(), 1u << 20, &length, options),
              kFetchOk);
    const std::string fetched(buffer.data(), static_cast<std::size_t>(length));
    EXPECT_NE(fetched.find("Price: Loading"), std::string::npos) << fetched;
    EXPECT_NE(fetched.find("Menu entry"), std::string::npos) << fetched;

    // The rules apply to the rendered page as to a fetched one.
    PageRules rules;
    rules.watchOnly = "#price";
    const Rendered watched = Render(renderer, server.Url("/shop"), 1u << 20, &rules);
    ASSERT_EQ(watched.result, kFetchOk) << watched.lines;
    EXPECT_EQ(watched.text, "12.50 EUR\n");
    rules.watchOnly = ".nothing-here";
    const Rendered none = Render(renderer, server.Url("/shop"), 1u << 20, &rules);
    EXPECT_EQ(none.result, kFetchFailed);
    EXPECT_NE(none.lines.find("nothing on the page matches"), std::string::npos) << none.lines;

    // One browser for all three pages, ended with the renderer.
    renderer.End();
    EXPECT_EQ(Groups().size(), 1u);
    ExpectNoBrowserLeft();
}

TEST_F(RenderTest, EachPageHasAFreshContext) {
    // The first visit sets a cookie and local storage; the second must see
    // neither.
    server.ServePage("/visit", R"(<html><body><p id="seen"></p><script>
document.getElementById("seen").textContent =
  "cookie[" + document.cookie + "] stored[" + (localStorage.getItem("k") || "") + "]";
document.cookie = "k=1; max-age=3600"; localStorage.setItem("k", "1");
</script></body></html>)");
    CPageRenderer renderer(kQuick);
    const Rendered first = Render(renderer, server.Url("/visit"));
    const Rendered second = Render(renderer, server.Url("/visit"));
    ASSERT_EQ(second.result, kFetchOk) << second.lines;
    EXPECT_EQ(first.text, "cookie[] stored[]\n");
    EXPECT_EQ(second.text, "cookie[] stored[]\n");
    EXPECT_EQ(server.Requests("/visit").back().Header("Cookie"), "");
}

TEST_F(RenderTest, CredentialsGoOnlyToTheEntrysOwnOrigin) {
    LoopbackHttpServer other;
    const std::string challenge =
        "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"r\"\r\n"
        "Content-Length: 0\r\nConnection: close\r\n\r\n";
    // The page answers 401 first, then the page; the picture on another
    // origin only ever asks.
    server.Serve("/private", {ScriptedReply::Raw(challenge),
                              ScriptedReply::Page("<html><body><p>Inside</p><img src=\"" +
                                                  other.Url("/picture") + "\"></body></html>")});
    other.Serve("/picture", ScriptedReply::Raw(challenge));
    std::string address = server.Url("/private");
    address.insert(address.find("//") + 2, "user:secret@");
    CPageRenderer renderer(kQuick);
    const Rendered page = Render(renderer, address);
    ASSERT_EQ(page.result, kFetchOk) << page.lines;
    EXPECT_EQ(page.text, "Inside\n");
    ASSERT_EQ(server.RequestCount("/private"), 2);
    EXPECT_EQ(server.Requests("/private")[1].Header("Authorization"), "Basic dXNlcjpzZWNyZXQ=");
    for (const RecordedRequest& request : other.Requests("/picture")) {
        EXPECT_FALSE(request.HasHeader("Authorization"));
    }

    // Without credentials in the address, the prompt is asked once, for the
    // entry's own site only.
    struct Prompt : ICredentialsPrompt {
        bool PromptCredentials(const std::string& host, const std::string& realm, std::string& user,
                               std::string& password) override {
            asked.push_back(host + " " + realm);
            user = "typed";
            password = "word";
            return true;
        }
        std::vector<std::string> asked;
    } prompt;
    m_prompt = &prompt;
    server.ClearRequests();
    other.ClearRequests();
    const Rendered typed = Render(renderer, server.Url("/private"));
    EXPECT_EQ(typed.text, "Inside\n") << typed.lines;
    EXPECT_EQ(prompt.asked, std::vector<std::string>{"127.0.0.1 r"});
    ASSERT_EQ(server.RequestCount("/private"), 2);
    EXPECT_EQ(server.Requests("/private")[1].Header("Authorization"), "Basic dHlwZWQ6d29yZA==");
    for (const RecordedRequest& request : other.Requests("/picture")) {
        EXPECT_FALSE(request.HasHeader("Authorization"));
    }
}

}  // namespace

namespace {

// https pages are checked against the CA file CURL_CA_BUNDLE names, as the
// fetcher checks them, and never lead to plain http.
TEST_F(RenderTest, CertificatesAreCheckedAgainstTheFetchersCaFile) {
    TestCertificates certificates;
    const ScopedEnv bundle("CURL_CA_BUNDLE", certificates.CaFile());
    LoopbackHttpServer trusted(certificates.Trusted());
    LoopbackHttpServer selfSigned(certificates.SelfSigned());
    trusted.ServePage("/page", "<html><body><p>Secure page</p></body></html>");
    trusted.ServePage("/down", "<html><body><script>location.href = '" + server.Url("/plain") +
                                   "';</script></body></html>");
    server.ServePage("/plain", "<html><body><p>Plain page</p></body></html>");
    selfSigned.ServePage("/page", "<html><body><p>Untrusted page</p></body></html>");

    CPageRenderer renderer(kQuick);
    const Rendered page = Render(renderer, trusted.Url("/page"));
    EXPECT_EQ(page.text, "Secure page\n") << page.lines;
    const Rendered untrusted = Render(renderer, selfSigned.Url("/page"));
    EXPECT_EQ(untrusted.result, kFetchFailed);
    EXPECT_NE(untrusted.lines.find("ERR_CERT"), std::string::npos) << untrusted.lines;
    const Rendered down = Render(renderer, trusted.Url("/down"));
    EXPECT_EQ(down.result, kFetchFailed);
    EXPECT_NE(down.lines.find("leaves https for plain http"), std::string::npos) << down.lines;
    EXPECT_EQ(server.RequestCount("/plain"), 0);
}

}  // namespace
