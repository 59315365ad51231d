// SPDX-License-Identifier: MIT
// A browser that is missing, ends mid-page, writes something else than the
// protocol or never answers fails the page with a reason; a cancel ends it
// at once. None leaves a process behind.
#include <signal.h>

#include <thread>

#include "tests/render/render_fixture.h"

namespace {

using std::chrono::milliseconds;

TEST_F(RenderTest, AMissingBrowserIsNamed) {
    server.ServePage("/page", "<p>Page</p>");
    CPageRenderer renderer(kQuick);
    UseBrowser("/nonexistent/chromium");
    const Rendered named = Render(renderer, server.Url("/page"));
    EXPECT_EQ(named.result, kFetchFailed);
    EXPECT_NE(named.lines.find("/nonexistent/chromium"), std::string::npos) << named.lines;

    // Nothing named and nothing on PATH.
    UseBrowser(std::nullopt);
    const ScopedEnv path("PATH", m_dir.Path().string());
    const Rendered none = Render(renderer, server.Url("/page"));
    EXPECT_EQ(none.result, kFetchFailed);
    EXPECT_EQ(none.lines, "Error: no browser found (install chromium-headless-shell)\n");
    EXPECT_EQ(server.RequestCount("/page"), 0);
}

TEST_F(RenderTest, ABrowserKilledMidPageFailsItAndTheNextPageGetsANewOne) {
    server.Serve(
        "/stall",
        ScriptedReply().Send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<p>Part").Stall());
    server.ServePage("/page", "<p>Page</p>");
    CPageRenderer renderer(kQuick);
    std::thread killer([&] {
        if (server.WaitForRequests("/stall", 1)) {
            kill(-Groups().at(0), SIGKILL);
        }
    });
    const Rendered killed = Render(renderer, server.Url("/stall"));
    killer.join();
    EXPECT_EQ(killed.result, kFetchFailed);
    EXPECT_NE(killed.lines.find("the browser ended"), std::string::npos) << killed.lines;
    const Rendered next = Render(renderer, server.Url("/page"));
    EXPECT_EQ(next.text, "Page\n") << next.lines;
    EXPECT_EQ(Groups().size(), 2u);
    renderer.End();
    ExpectNoBrowserLeft();
}

struct StandInCase {
    const char* name;
    const char* script;    // what the stand-in does instead of a browser
    const char* expected;  // in the diagnostic lines
};

const StandInCase kStandIns[] = {
    // Lines of its own, as a program that is not a browser would.
    {"NotTheProtocol", "printf 'Usage: browser [options]\\n\\0' >&4; exec sleep 60",
     "not DevTools protocol"},
    {"NeverAnswers", "exec sleep 60", "does not answer"},
    {"EndsAtOnce", "exit 3", "the browser ended"},
    {"AnswersAnotherShape", "printf '{\"id\":\"one\"}\\0' >&4; exec sleep 60",
     "not DevTools protocol"},
};

void PrintTo(const StandInCase& standIn, std::ostream* out) {
    *out << standIn.name;
}

class StandInTest : public RenderTest, public ::testing::WithParamInterface<StandInCase> {};

TEST_P(StandInTest, FailsThePageWithAReason) {
    server.ServePage("/page", "<p>Page</p>");
    UseBrowser(WriteStandIn(GetParam().script, "stand-in"));
    {
        CPageRenderer renderer(RenderBounds{3000, 500, 2000, 2000});
        const Rendered page = Render(renderer, server.Url("/page"));
        EXPECT_EQ(page.result, kFetchFailed);
        EXPECT_NE(page.lines.find(GetParam().expected), std::string::npos) << page.lines;
        // The start bound (2 s) and room for a loaded machine, well below
        // the real start bound.
        EXPECT_LT(page.took, milliseconds(9000));
    }
    ASSERT_EQ(Groups().size(), 1u);
    ExpectNoBrowserLeft();
}

INSTANTIATE_TEST_SUITE_P(Browsers, StandInTest, ::testing::ValuesIn(kStandIns),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(RenderTest, ACancelReachesTheBrowserAtOnce) {
    server.Serve(
        "/stall",
        ScriptedReply().Send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<p>Part").Stall());
    std::atomic<bool> cancel{false};
    std::chrono::steady_clock::time_point cancelled{};
    std::thread canceller([&] {
        if (server.WaitForRequests("/stall", 1)) {
            cancelled = std::chrono::steady_clock::now();
            cancel = true;
        }
    });
    CPageRenderer renderer;  // the real bounds: only the cancel ends it early
    const Rendered page = Render(renderer, server.Url("/stall"), 1u << 20, nullptr, &cancel);
    const auto ended = std::chrono::steady_clock::now();
    canceller.join();
    EXPECT_EQ(page.result, kFetchFailed);
    // Well before the page would settle: the cancel is seen within 100 ms.
    EXPECT_LT(ended - cancelled, std::chrono::seconds(3));
    EXPECT_EQ(renderer.BrowserGroup(), -1);
    ExpectNoBrowserLeft();
}

}  // namespace
