// SPDX-License-Identifier: MIT
// FilterMarkup (tag stripping and link mode) and
// PageChecksum over a real 60 KB page, next to memcpy of the same bytes.
//
// The filter works in place, so each round first restores the page from a
// pristine copy with one memcpy; BM_Memcpy is exactly that copy alone, and
// the filter's own time is the difference (bench/measure.py reports both).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_pages.h"
#include "fetch/checksum.h"
#include "fetch/fetch_page.h"
#include "fetch/html_text.h"
#include "fetch/markup_filter.h"
#include "fetch/page_rules.h"

namespace {

// The page as the fetcher hands it to the filter: its line pieces, each
// NUL-terminated, one after another in one block.
struct LineBlock {
    std::vector<char> pristine;
    std::vector<std::size_t> starts;
    std::size_t pageBytes = 0;

    explicit LineBlock(const std::string& page) {
        for (const std::string& piece : FetcherLines(page)) {
            starts.push_back(pristine.size());
            pristine.insert(pristine.end(), piece.begin(), piece.end());
            pristine.push_back('\0');
            pageBytes += piece.size();
        }
    }
};

const LineBlock& FixtureBlock() {
    static const LineBlock block(FixturePage());
    return block;
}

const LineBlock& NewsSiteBlock() {
    static const LineBlock block(NewsSitePage());
    return block;
}

void BM_Memcpy(benchmark::State& state) {
    const LineBlock& block = FixtureBlock();
    std::vector<char> work(block.pristine.size());
    for (auto _ : state) {
        std::memcpy(work.data(), block.pristine.data(), block.pristine.size());
        benchmark::DoNotOptimize(work.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * block.pageBytes));
}
BENCHMARK(BM_Memcpy);

void FilterBlock(benchmark::State& state, const LineBlock& block, bool expectLinkMode) {
    std::vector<char> work(block.pristine.size());
    for (auto _ : state) {
        std::memcpy(work.data(), block.pristine.data(), block.pristine.size());
        FilterState filter;
        for (const std::size_t start : block.starts) {
            FilterMarkupKeptLength(work.data() + start, filter);
        }
        benchmark::DoNotOptimize(work.data());
        benchmark::ClobberMemory();
        if (filter.linkMode != expectLinkMode) {
            state.SkipWithError("the page was filtered in the wrong mode");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * block.pageBytes));
}

void BM_FilterMarkup_TagStrip(benchmark::State& state) {
    FilterBlock(state, FixtureBlock(), false);
}
BENCHMARK(BM_FilterMarkup_TagStrip);

void BM_FilterMarkup_LinkMode(benchmark::State& state) {
    FilterBlock(state, NewsSiteBlock(), true);
}
BENCHMARK(BM_FilterMarkup_LinkMode);

// The modern web's page text of the check pass's twenty pages, each fed to
// the HTML parser in the fetcher's pieces, into the 8 MiB page buffer.
void BM_HtmlText_PassPages(benchmark::State& state) {
    static const std::vector<std::string> pages = PassPages();
    std::vector<std::vector<std::string>> pieces;
    std::size_t bytes = 0;
    for (const std::string& page : pages) {
        pieces.push_back(FetcherLines(page));
        bytes += page.size();
    }
    std::vector<char> buffer((8u << 20) + 1);
    const CCompiledPageRules rules;
    for (auto _ : state) {
        for (const std::vector<std::string>& page : pieces) {
            CHtmlText html("", rules, buffer.data(), static_cast<unsigned>(buffer.size()));
            for (const std::string& piece : page) {
                html.Feed(piece.data(), static_cast<unsigned>(piece.size()));
            }
            unsigned length = 0;
            std::string error;
            if (html.Finish(length, error) != kFetchOk) {
                state.SkipWithError("a page gave no text");
                return;
            }
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_HtmlText_PassPages);

// The page text of one large page of state.range(0) MiB (the fixture's
// articles repeated), in the fetcher's pieces: without rules, streamed from
// the parser; with a leave-out rule (range(1) set), from the page's tree.
void BM_HtmlText_LargePage(benchmark::State& state) {
    const std::size_t size = static_cast<std::size_t>(state.range(0)) << 20;
    const std::vector<std::string> pieces = FetcherLines(SizedPage(size));
    std::vector<char> buffer((8u << 20) + 1);
    PageRules written;
    if (state.range(1) != 0) {
        written.leaveOut = "nav";
    }
    CCompiledPageRules rules;
    std::string error;
    if (!rules.Compile(written, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        CHtmlText html("", rules, buffer.data(), static_cast<unsigned>(buffer.size()));
        for (const std::string& piece : pieces) {
            html.Feed(piece.data(), static_cast<unsigned>(piece.size()));
        }
        unsigned length = 0;
        if (html.Finish(length, error) != kFetchOk) {
            state.SkipWithError(("the page gave no text: " + error).c_str());
            return;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_HtmlText_LargePage)->Args({1, 0})->Args({8, 0})->Args({1, 1})->Args({4, 1});

void BM_PageChecksum(benchmark::State& state) {
    const std::string page = FixturePage();
    for (auto _ : state) {
        benchmark::DoNotOptimize(PageChecksum(page.data(), static_cast<int>(page.size())));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_PageChecksum);

}  // namespace
