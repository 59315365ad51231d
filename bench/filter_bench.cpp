// SPDX-License-Identifier: MIT
// FilterMarkup (tag stripping, link mode and the visible-text mode) and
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
#include "fetch/markup_filter.h"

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

using LineFilter = void (*)(char*, FilterState&);

void FilterMarkupLine(char* line, FilterState& state) {
    FilterMarkupKeptLength(line, state);
}
void FilterVisibleMarkupLine(char* line, FilterState& state) {
    FilterVisibleMarkupKeptLength(line, state);
}

void FilterBlock(benchmark::State& state, const LineBlock& block, bool expectLinkMode,
                 LineFilter filterLine = FilterMarkupLine) {
    std::vector<char> work(block.pristine.size());
    for (auto _ : state) {
        std::memcpy(work.data(), block.pristine.data(), block.pristine.size());
        FilterState filter;
        for (const std::size_t start : block.starts) {
            filterLine(work.data() + start, filter);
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

// The modern-web filter over the same page: only the text a browser shows.
void BM_FilterMarkup_VisibleText(benchmark::State& state) {
    FilterBlock(state, FixtureBlock(), false, FilterVisibleMarkupLine);
}
BENCHMARK(BM_FilterMarkup_VisibleText);

void BM_PageChecksum(benchmark::State& state) {
    const std::string page = FixturePage();
    for (auto _ : state) {
        benchmark::DoNotOptimize(PageChecksum(page.data(), static_cast<int>(page.size())));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_PageChecksum);

}  // namespace
