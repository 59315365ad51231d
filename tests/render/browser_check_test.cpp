// SPDX-License-Identifier: MIT
// The check mode with entries read with a browser: a price a script writes
// is watched, what the stylesheet hides and the comments are not, a pass
// of hostile pages ends with one line per entry and no browser left, and a
// close during a rendered page ends the browser at once.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

#include "check/check_mode.h"
#include "engine/watch_engine.h"
#include "tests/render/render_fixture.h"
#include "tests/support/recording_window.h"

namespace {

std::string Caught(const std::function<int(std::FILE*)>& run, int& exitCode) {
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&data, &size);
    exitCode = run(out);
    std::fclose(out);
    std::string text(data != nullptr ? data : "", size);
    std::free(data);
    return text;
}

class BrowserCheckTest : public RenderTest {
protected:
    struct Run {
        int exitCode = -1;
        std::string out;
    };
    Run RunCheck() {
        Run run;
        CheckModeOptions options;
        options.diff = true;
        options.settingsFolder = m_dir.Path().string();
        std::FILE* err = std::fopen("/dev/null", "w");
        run.out =
            Caught([&](std::FILE* out) { return RunCheckMode(out, err, options); }, run.exitCode);
        std::fclose(err);
        return run;
    }
    static std::string Entry(int slot, const std::string& name, const std::string& url,
                             bool browser) {
        return "[UrltoWatch_" + std::to_string(slot) + "]\nName=" + name + "\nURL=" + url + "\n" +
               (browser ? "Browser=1\n" : "");
    }
    // Every entry's change taken as seen, as marking it checked would.
    void AcknowledgeAll() {
        std::string ini = TempDir::Read(m_dir.File("Tolvane.ini"));
        for (std::size_t at; (at = ini.find("Changed=1\n")) != std::string::npos;) {
            ini.erase(at, 10);
        }
        m_dir.Write("Tolvane.ini", ini);
    }
    // The outcome the run printed for the entry of that name.
    static std::string Outcome(const std::string& out, const std::string& name) {
        const std::size_t at = out.find("\t" + name + "\t");
        const std::size_t start = at == std::string::npos ? at : out.rfind('\n', at);
        return at == std::string::npos
                   ? ""
                   : out.substr(start == std::string::npos ? 0 : start + 1,
                                at - (start == std::string::npos ? 0 : start + 1));
    }
    void WriteSettings(const std::string& entries) {
        m_dir.Write("Tolvane.ini", "[Settings]\nModernWeb=1\n" + entries);
    }
};

std::string ShopPage(const std::string& hidden, const std::string& comment) {
    return "<html><head><title>Shop</title><style>.menu { display: none }</style></head><body>"
           "<p>Price: <span id=price>Loading</span></p><div class=menu>" +
           hidden + "</div><!-- " + comment +
           " --><script>fetch('/price').then(r => r.text()).then(t => setTimeout(() => {"
           "document.getElementById('price').textContent = t; }, 200));</script></body></html>";
}

TEST_F(BrowserCheckTest, AScriptWrittenPriceIsWatchedAndHiddenTextIsNot) {
    server.ServePage("/shop", ShopPage("Menu one", "note one"));
    server.ServePage("/price", "12.50 EUR", "text/plain");
    WriteSettings(Entry(0, "rendered", server.Url("/shop"), true) +
                  Entry(1, "fetched", server.Url("/shop"), false));
    ASSERT_LE(RunCheck().exitCode, 1);  // the baselines
    AcknowledgeAll();

    // Only the hidden menu and the comment change: nothing to see in the
    // rendered page; the fetched one shows the menu.
    server.ServePage("/shop", ShopPage("Menu two", "note two"));
    Run run = RunCheck();
    EXPECT_EQ(Outcome(run.out, "rendered"), "unchanged") << run.out;
    EXPECT_EQ(Outcome(run.out, "fetched"), "changed") << run.out;
    AcknowledgeAll();

    // The price changes: the rendered entry sees it, the fetched one never.
    server.ServePage("/price", "13.75 EUR", "text/plain");
    run = RunCheck();
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_EQ(Outcome(run.out, "rendered"), "changed") << run.out;
    EXPECT_NE(run.out.find("-Price: 12.50 EUR\n\t+Price: 13.75 EUR"), std::string::npos) << run.out;
    EXPECT_EQ(Outcome(run.out, "fetched"), "unchanged") << run.out;
    ExpectNoBrowserLeft();
}

TEST_F(BrowserCheckTest, APassOfHostilePagesEndsWithALinePerEntry) {
    server.ServePage("/endless",
                     "<html><body><p>Busy</p><script>setTimeout(() => { for (;;) {} }, 0);"
                     "</script></body></html>");
    server.Serve(
        "/never",
        ScriptedReply().Send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<p>Part").Stall());
    server.ServePage("/passwd",
                     "<html><body><p>Going</p><script>"
                     "location.href = 'file:///etc/passwd';</script></body></html>");
    server.ServePage("/normal", "<html><body><p>Normal page</p></body></html>");
    WriteSettings(Entry(0, "endless", server.Url("/endless"), true) +
                  Entry(1, "never", server.Url("/never"), true) +
                  Entry(2, "passwd", server.Url("/passwd"), true) +
                  Entry(3, "normal", server.Url("/normal"), true));
    const Run run = RunCheck();
    EXPECT_GE(run.exitCode, 0);
    EXPECT_LE(run.exitCode, 2);
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 4) << run.out;
    EXPECT_EQ(Outcome(run.out, "endless"), "failed") << run.out;
    EXPECT_EQ(Outcome(run.out, "passwd"), "failed") << run.out;
    EXPECT_NE(Outcome(run.out, "normal"), "failed") << run.out;
    EXPECT_NE(Outcome(run.out, "normal"), "") << run.out;
    // Nor is any of it kept.
    // (The suite's environment points the state folder into the build.)
    const char* state = std::getenv("XDG_STATE_HOME");
    for (const auto& file : std::filesystem::recursive_directory_iterator(
             state != nullptr ? state : m_dir.Path().c_str())) {
        if (file.is_regular_file()) {
            EXPECT_EQ(TempDir::Read(file.path().string()).find("root:x:"), std::string::npos)
                << file.path();
        }
    }
    EXPECT_EQ(run.out.find("root:"), std::string::npos) << run.out;
    ExpectNoBrowserLeft();
}

TEST_F(BrowserCheckTest, AMissingBrowserFailsOnlyTheEntryReadWithOne) {
    server.ServePage("/page", "<html><body><p>Page</p></body></html>");
    UseBrowser("/nonexistent/chromium");
    WriteSettings(Entry(0, "rendered", server.Url("/page"), true) +
                  Entry(1, "fetched", server.Url("/page"), false));
    const Run run = RunCheck();
    EXPECT_EQ(Outcome(run.out, "rendered"), "failed") << run.out;
    EXPECT_NE(run.out.find("/nonexistent/chromium"), std::string::npos) << run.out;
    EXPECT_NE(Outcome(run.out, "fetched"), "failed") << run.out;
}

}  // namespace

namespace {

// Closing the window while the pass reads a page with a browser: the close
// completes within about a second, and the browser is gone with it.
TEST_F(RenderTest, ClosingDuringARenderedPageEndsTheBrowser) {
    server.Serve(
        "/stall",
        ScriptedReply().Send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<p>Part").Stall());
    CRecordingWindow window;
    CWatchEngine engine(window);
    engine.SetModernWeb(1);
    ASSERT_TRUE(window.RunUntil([&] { return !engine.IsWorkerRunning(); }));
    engine.AddEntry(server.Url("/stall").c_str(), "stalling");
    PageRules rules;
    rules.browser = true;
    engine.SetEntryRules(0, rules);

    // The window's loop looks at its condition when woken: the request wakes it.
    std::atomic<bool> requested{false};
    std::thread watcher([&, link = window.HandOverQueue().Share()] {
        requested = server.WaitForRequests("/stall", 1, std::chrono::seconds(30));
        link.Notify();
    });
    engine.StartCheckPass();
    const bool reached =
        window.RunUntil([&] { return requested.load(); }, std::chrono::seconds(30));
    watcher.join();
    ASSERT_TRUE(reached);
    bool closed = false;
    const auto asked = std::chrono::steady_clock::now();
    engine.RequestShutdown([&] { closed = true; });
    ASSERT_TRUE(window.RunUntil([&] { return closed; }, std::chrono::seconds(20)));
    // The page would take 20 s to settle; the close does not wait for it.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(3));
    EXPECT_EQ(Groups().size(), 1u);
    ExpectNoBrowserLeft();
}

}  // namespace
