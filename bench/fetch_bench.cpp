// SPDX-License-Identifier: MIT
// The cost of FetchPage for a 64 KB page on loopback, next to a bare libcurl
// GET of the same page (a new handle per GET, the body copied into a fixed
// buffer): what the line-by-line reading and the filter add.
#include <benchmark/benchmark.h>

#include <curl/curl.h>
#include "bench/bare_curl.h"

#include <cstring>
#include <string>
#include <vector>

#include "fetch/fetch_page.h"
#include "platform/http_client.h"
#include "tests/support/http_server.h"

namespace {

constexpr unsigned kPageBufferSize = 0x10000;
constexpr std::size_t kPageSize = 64 * 1024;

// Ordinary markup: short and long lines, tags and text, 64 KB in all, whose
// filtered text fits the page buffer.
std::string SamplePage() {
    std::string page = "<html><head><title>Bench</title></head><body>\n";
    for (int row = 0; page.size() < kPageSize; ++row) {
        page += "<tr><td class=\"c\"><a href=\"/item/" + std::to_string(row) + ".html\">Item " +
                std::to_string(row) + "</a></td><td>some plain words about this row</td></tr>\n";
    }
    page.resize(kPageSize - 1);
    page += '\n';
    return page;
}

class PageServer {
public:
    PageServer() {
        InitHttpClient();
        m_server.ServePage("/page.html", SamplePage());
    }
    std::string Url() const { return m_server.Url("/page.html"); }

private:
    LoopbackHttpServer m_server;
};

PageServer& Server() {
    static PageServer server;
    return server;
}

void BM_FetchPage64K(benchmark::State& state) {
    const std::string url = Server().Url();
    std::vector<char> buffer(kPageBufferSize);
    // The "Status Code is" line of every fetch is not part of the cost.
    std::FILE* quiet = std::freopen("/dev/null", "w", stderr);
    for (auto _ : state) {
        int length = 0;
        if (FetchPage(url.c_str(), buffer.data(), kPageBufferSize, &length) != kFetchOk) {
            state.SkipWithError("FetchPage failed");
            break;
        }
        benchmark::DoNotOptimize(length);
    }
    (void)quiet;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPageSize);
}
BENCHMARK(BM_FetchPage64K)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_BareCurlGet64K(benchmark::State& state) {
    const std::string url = Server().Url();
    std::vector<char> buffer(2 * kPageBufferSize);
    for (auto _ : state) {
        if (BareCurlGet(url, buffer) != static_cast<long>(kPageSize)) {
            state.SkipWithError("GET failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPageSize);
}
BENCHMARK(BM_BareCurlGet64K)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
