// SPDX-License-Identifier: MIT
// One check pass over twenty pages of 2 KB to 200 KB on 127.0.0.1, next to a
// bare libcurl loop that GETs the same pages (a new handle per GET, the body
// copied into a fixed buffer) in the same process.
#include <benchmark/benchmark.h>

#include <curl/curl.h>
#include "bench/bare_curl.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_pages.h"
#include "check/silent_sound.h"
#include "engine/memory_window.h"
#include "engine/watch_engine.h"
#include "http/http_get.h"
#include "tests/support/http_server.h"

namespace {

using namespace std::chrono_literals;

class PassPageServer {
public:
    PassPageServer() {
        InitHttpClient();
        const std::vector<std::string> pages = PassPages();
        for (std::size_t i = 0; i < pages.size(); ++i) {
            const std::string path = "/page" + std::to_string(i) + ".html";
            m_server.ServePage(path, pages[i]);
            m_urls.push_back(m_server.Url(path));
            m_sizes.push_back(pages[i].size());
        }
        for (const int kb : {1, 4, 16, 64}) {
            const std::string page = SizedPage(static_cast<std::size_t>(kb) * 1024);
            const std::string path = "/sized" + std::to_string(kb) + "k.html";
            m_server.ServePage(path, page);
            m_sized[kb] = {m_server.Url(path), page.size()};
        }
    }
    // The page of about kb kilobytes: its address and exact size.
    const std::pair<std::string, std::size_t>& Sized(int kb) const { return m_sized.at(kb); }
    const std::vector<std::string>& Urls() const { return m_urls; }
    const std::vector<std::size_t>& Sizes() const { return m_sizes; }
    std::size_t TotalBytes() const {
        std::size_t total = 0;
        for (const std::size_t size : m_sizes) {
            total += size;
        }
        return total;
    }

private:
    LoopbackHttpServer m_server;
    std::vector<std::string> m_urls;
    std::vector<std::size_t> m_sizes;
    std::map<int, std::pair<std::string, std::size_t>> m_sized;
};

PassPageServer& Server() {
    static PassPageServer server;
    return server;
}

// The fetcher's "Status Code is" line of every fetch goes to nothing.
void QuietStandardError() {
    static std::FILE* quiet = std::freopen("/dev/null", "w", stderr);
    (void)quiet;
}

class CountingWindow : public CMemoryWindow {
public:
    void EntryChecked(int, CheckOutcome outcome) override {
        ++m_checked;
        m_failed += outcome == CheckOutcome::Failed ? 1 : 0;
    }
    int m_checked = 0;
    int m_failed = 0;
};

// Passes of the engine over urls, each of which must be fetched unchanged;
// bytes is what one pass downloads.
void RunPasses(benchmark::State& state, const std::vector<std::string>& urls, std::size_t bytes) {
    QuietStandardError();
    CountingWindow window;
    CSilentSound sound;
    CWatchEngine engine(window, &sound);
    for (const std::string& url : urls) {
        engine.AddEntry(url.c_str(), "page");
    }
    const auto runPass = [&] {
        // A pass fetches only the rows in the watched state.
        for (int row = 0; row < window.RowCount(); ++row) {
            window.SetRowState(row, kWatchedState);
        }
        engine.StartCheckPass();
        return window.RunUntil([&] { return !engine.IsWorkerRunning(); }, 60s);
    };
    runPass();  // the baselines: every later pass finds its pages unchanged
    window.m_checked = 0;
    for (auto _ : state) {
        if (!runPass()) {
            state.SkipWithError("the pass did not end");
            return;
        }
    }
    if (window.m_failed != 0 ||
        window.m_checked != static_cast<int>(urls.size()) * static_cast<int>(state.iterations())) {
        state.SkipWithError("a page failed (a filtered text beyond 65535 bytes?)");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_CheckPass20(benchmark::State& state) {
    RunPasses(state, Server().Urls(), Server().TotalBytes());
}
BENCHMARK(BM_CheckPass20)->UseRealTime()->Unit(benchmark::kMillisecond);

// The pass's fetches alone, one after another into one page buffer: what the
// pass costs beyond the fetcher.
void BM_FetchPageLoop20(benchmark::State& state) {
    QuietStandardError();
    std::vector<char> buffer(kPageBufferSize);
    for (auto _ : state) {
        for (const std::string& url : Server().Urls()) {
            int length = 0;
            if (FetchPage(url.c_str(), buffer.data(), kPageBufferSize, &length) != kFetchOk) {
                state.SkipWithError("FetchPage failed");
                return;
            }
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Server().TotalBytes()));
}
BENCHMARK(BM_FetchPageLoop20)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BareCurlLoop20(benchmark::State& state) {
    const PassPageServer& server = Server();
    std::vector<char> buffer(256 * 1024);
    for (auto _ : state) {
        for (std::size_t i = 0; i < server.Urls().size(); ++i) {
            if (BareCurlGet(server.Urls()[i], buffer) != static_cast<long>(server.Sizes()[i])) {
                state.SkipWithError("GET failed");
                return;
            }
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * server.TotalBytes()));
}
BENCHMARK(BM_BareCurlLoop20)->UseRealTime()->Unit(benchmark::kMillisecond);

// How the pass's cost grows: entries (first argument) fetching one page of
// about kb kilobytes (second argument) each, next to the bare loop doing the
// same GETs.
void BM_CheckPassGrowth(benchmark::State& state) {
    const auto& [url, size] = Server().Sized(static_cast<int>(state.range(1)));
    const std::vector<std::string> urls(static_cast<std::size_t>(state.range(0)), url);
    RunPasses(state, urls, urls.size() * size);
}

void BM_BareCurlGrowth(benchmark::State& state) {
    const auto& [url, size] = Server().Sized(static_cast<int>(state.range(1)));
    const long entries = static_cast<long>(state.range(0));
    std::vector<char> buffer(256 * 1024);
    for (auto _ : state) {
        for (long i = 0; i < entries; ++i) {
            if (BareCurlGet(url, buffer) != static_cast<long>(size)) {
                state.SkipWithError("GET failed");
                return;
            }
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * entries * size));
}

// Page sizes at 20 entries, then entry counts at 16 KB pages.
void GrowthArguments(benchmark::internal::Benchmark* benchmark) {
    for (const int kb : {1, 4, 16, 64}) {
        benchmark->Args({20, kb});
    }
    for (const int entries : {1, 5, 10}) {
        benchmark->Args({entries, 16});
    }
}
BENCHMARK(BM_CheckPassGrowth)->Apply(GrowthArguments)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareCurlGrowth)->Apply(GrowthArguments)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
