// SPDX-License-Identifier: MIT
// The cost of FetchPage on loopback next to a bare libcurl GET of the same
// page (a new handle, so a new connection, per GET; the body copied into a
// fixed buffer): what the line-by-line reading and the filter add. Twenty
// fetches in a row, for pages of 1, 4, 16 and 64 KB, so that the cost that
// grows with the page shows apart from the cost of each request. And the
// set-up cost of one fetch: FetchPage against a port on 127.0.0.1 where
// nothing listens (everything a fetch does but the transfer itself: the
// session, the libcurl handle and its options, the refused connection, the
// error line) next to a bare libcurl GET of the same address.
#include <benchmark/benchmark.h>

#include <curl/curl.h>
#include "bench/bare_curl.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fetch/fetch_page.h"
#include "fetch/markup_filter.h"
#include "http/http_get.h"
#include "tests/support/http_server.h"

namespace {

constexpr unsigned kPageBufferSize = 0x10000;
constexpr int kFetchesPerRound = 20;

// Ordinary markup: short and long lines, tags and text, size bytes in all,
// whose filtered text fits the page buffer.
std::string SamplePage(std::size_t size) {
    std::string page = "<html><head><title>Bench</title></head><body>\n";
    for (int row = 0; page.size() < size; ++row) {
        page += "<tr><td class=\"c\"><a href=\"/item/" + std::to_string(row) + ".html\">Item " +
                std::to_string(row) + "</a></td><td>some plain words about this row</td></tr>\n";
    }
    page.resize(size - 1);
    page += '\n';
    return page;
}

class PageServer {
public:
    PageServer() {
        InitHttpClient();
        for (const int kb : {1, 4, 16, 64}) {
            const std::string path = "/page" + std::to_string(kb) + "k.html";
            m_server.ServePage(path, SamplePage(static_cast<std::size_t>(kb) * 1024));
            m_urls[kb] = m_server.Url(path);
        }
    }
    const std::string& Url(int kb) const { return m_urls.at(kb); }

private:
    LoopbackHttpServer m_server;
    std::map<int, std::string> m_urls;
};

PageServer& Server() {
    static PageServer server;
    return server;
}

// The "Status Code is" line of every fetch is not part of the cost.
void QuietStandardError() {
    static std::FILE* quiet = std::freopen("/dev/null", "w", stderr);
    (void)quiet;
}

void BM_FetchPage20(benchmark::State& state) {
    QuietStandardError();
    const int kb = static_cast<int>(state.range(0));
    const std::string url = Server().Url(kb);
    std::vector<char> buffer(kPageBufferSize);
    for (auto _ : state) {
        for (int i = 0; i < kFetchesPerRound; ++i) {
            int length = 0;
            if (FetchPage(url.c_str(), buffer.data(), kPageBufferSize, &length) != kFetchOk) {
                state.SkipWithError("FetchPage failed");
                return;
            }
            benchmark::DoNotOptimize(length);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFetchesPerRound * kb *
                            1024);
}
BENCHMARK(BM_FetchPage20)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Arg(64)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

void BM_BareCurl20(benchmark::State& state) {
    const int kb = static_cast<int>(state.range(0));
    const std::string url = Server().Url(kb);
    std::vector<char> buffer(2 * kPageBufferSize);
    for (auto _ : state) {
        for (int i = 0; i < kFetchesPerRound; ++i) {
            if (BareCurlGet(url, buffer) != static_cast<long>(kb) * 1024) {
                state.SkipWithError("GET failed");
                return;
            }
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFetchesPerRound * kb *
                            1024);
}
BENCHMARK(BM_BareCurl20)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Arg(64)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// The bare GET followed by what FetchPage does with the body: cut into
// lines of at most 1023 characters, each filtered and appended to the page
// text. The yardstick of FetchPage's own cost beyond the filter.
long FilterBody(const std::vector<char>& body, long size, std::vector<char>& text) {
    constexpr std::size_t kLimit = 1023;
    FilterState filter{};
    char line[kLimit + 1];
    std::size_t used = 0;
    for (long at = 0; at < size;) {
        std::size_t length = 0;
        while (at < size && length < kLimit) {
            const char c = body[static_cast<std::size_t>(at++)];
            line[length++] = c;
            if (c == '\n') {
                break;
            }
        }
        line[length] = '\0';
        const std::size_t kept = FilterMarkupKeptLength(line, filter);
        if (used + kept + 1 > text.size()) {
            return -1;
        }
        std::memcpy(text.data() + used, line, kept);
        used += kept;
    }
    text[used] = '\0';
    return static_cast<long>(used);
}

void BM_BareCurlFiltered20(benchmark::State& state) {
    const int kb = static_cast<int>(state.range(0));
    const std::string url = Server().Url(kb);
    std::vector<char> buffer(2 * kPageBufferSize);
    std::vector<char> text(kPageBufferSize);
    for (auto _ : state) {
        for (int i = 0; i < kFetchesPerRound; ++i) {
            const long size = BareCurlGet(url, buffer);
            if (size != static_cast<long>(kb) * 1024 || FilterBody(buffer, size, text) < 0) {
                state.SkipWithError("GET failed");
                return;
            }
            benchmark::DoNotOptimize(text.data());
        }
    }
}
BENCHMARK(BM_BareCurlFiltered20)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Arg(64)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// A port on 127.0.0.1, bound but not listening: every connection is refused
// at once, and no other program takes the port meanwhile.
class RefusedPort {
public:
    RefusedPort() : m_fd(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        bind(m_fd, reinterpret_cast<sockaddr*>(&address), size);
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size);
        m_url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/page.html";
    }
    ~RefusedPort() { close(m_fd); }
    const std::string& Url() const { return m_url; }

private:
    int m_fd;
    std::string m_url;
};

class NoDiagnostics : public IFetchDiagnostics {
public:
    void WriteDiagnostic(const std::string&) override {}
};

void BM_FetchSetUp(benchmark::State& state) {
    InitHttpClient();
    const RefusedPort port;
    NoDiagnostics quiet;
    FetchOptions options;
    options.diagnostics = &quiet;
    std::vector<char> buffer(kPageBufferSize);
    for (auto _ : state) {
        for (int i = 0; i < kFetchesPerRound; ++i) {
            if (FetchPage(port.Url().c_str(), buffer.data(), kPageBufferSize, nullptr, options) !=
                kFetchFailed) {
                state.SkipWithError("the refused fetch did not fail");
                return;
            }
        }
    }
}
BENCHMARK(BM_FetchSetUp)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_BareCurlSetUp(benchmark::State& state) {
    InitHttpClient();
    const RefusedPort port;
    std::vector<char> buffer(kPageBufferSize);
    for (auto _ : state) {
        for (int i = 0; i < kFetchesPerRound; ++i) {
            if (BareCurlGet(port.Url(), buffer) != -1) {
                state.SkipWithError("the refused GET did not fail");
                return;
            }
        }
    }
}
BENCHMARK(BM_BareCurlSetUp)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
