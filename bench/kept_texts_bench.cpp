// SPDX-License-Identifier: MIT
// A check pass that finds all twenty of its pages (2 KB to 200 KB) changed,
// with the engine keeping their texts and without: what keeping costs a
// pass. Each round serves every page with a new last line.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_pages.h"
#include "check/silent_sound.h"
#include "engine/memory_window.h"
#include "engine/watch_engine.h"
#include "http/http_get.h"
#include "tests/support/http_server.h"

namespace {

using namespace std::chrono_literals;

std::filesystem::path MakeTemporaryFolder() {
    char name[] = "/tmp/tolvane-bench-XXXXXX";
    return mkdtemp(name) != nullptr ? name : "";
}

void ChangedPasses(benchmark::State& state, bool keep) {
    static std::FILE* quiet = std::freopen("/dev/null", "w", stderr);  // "Status Code is ..."
    (void)quiet;
    InitHttpClient();
    const std::filesystem::path folder = MakeTemporaryFolder();
    setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1);
    LoopbackHttpServer server;
    const std::vector<std::string> pages = PassPages();
    CMemoryWindow window;
    CSilentSound sound;
    CWatchEngine engine(window, &sound);
    engine.SetKeepPageTexts(keep);
    engine.TextHistory().SetSettingsFolder(folder.string());
    const auto serve = [&](int round) {
        for (std::size_t i = 0; i < pages.size(); ++i) {
            server.ServePage("/page" + std::to_string(i) + ".html",
                             pages[i] + "<p>round " + std::to_string(round) + "</p>\n");
        }
    };
    for (std::size_t i = 0; i < pages.size(); ++i) {
        engine.AddEntry(server.Url("/page" + std::to_string(i) + ".html").c_str(), "page");
    }
    const auto runPass = [&] {
        for (int row = 0; row < window.RowCount(); ++row) {
            window.SetRowState(row, kWatchedState);
        }
        engine.StartCheckPass();
        return window.RunUntil([&] { return !engine.IsWorkerRunning(); }, 60s);
    };
    int round = 0;
    serve(round++);
    runPass();  // the baselines
    for (auto _ : state) {
        state.PauseTiming();
        serve(round++);
        state.ResumeTiming();
        if (!runPass()) {
            state.SkipWithError("the pass did not end");
            break;
        }
    }
    for (int row = 0; row < window.RowCount(); ++row) {
        if ((window.GetRowState(row) & kChangedState) == 0) {
            state.SkipWithError("a page was not found changed");
            break;
        }
    }
    std::error_code error;
    std::filesystem::remove_all(folder, error);
}

void BM_ChangedPass20_KeepingTexts(benchmark::State& state) {
    ChangedPasses(state, true);
}
void BM_ChangedPass20_NotKeepingTexts(benchmark::State& state) {
    ChangedPasses(state, false);
}
BENCHMARK(BM_ChangedPass20_KeepingTexts)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangedPass20_NotKeepingTexts)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
