// SPDX-License-Identifier: MIT
// A check pass over twenty pages (2 KB to 200 KB), with the engine keeping
// their texts and without: what keeping costs a pass that finds every page
// changed (each round serves every page with a new last line), and a pass
// that finds none changed.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_pages.h"
#include "check/silent_sound.h"
#include "engine/memory_window.h"
#include "engine/watch_engine.h"
#include "history/text_history.h"
#include "http/http_get.h"
#include "tests/support/http_server.h"

namespace {

using namespace std::chrono_literals;

std::filesystem::path MakeTemporaryFolder() {
    char name[] = "/tmp/tolvane-bench-XXXXXX";
    return mkdtemp(name) != nullptr ? name : "";
}

// Passes over the twenty pages, each round served anew (changed) or as it
// was (unchanged), with texts kept or not.
void Passes(benchmark::State& state, bool keep, bool changed) {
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
    runPass();  // unchanged: the texts of the baselines are kept by now
    for (auto _ : state) {
        if (changed) {
            state.PauseTiming();
            serve(round++);
            state.ResumeTiming();
        }
        if (!runPass()) {
            state.SkipWithError("the pass did not end");
            break;
        }
    }
    for (int row = 0; row < window.RowCount(); ++row) {
        if (((window.GetRowState(row) & kChangedState) != 0) != changed) {
            state.SkipWithError("a page was not found as served");
            break;
        }
    }
    std::error_code error;
    std::filesystem::remove_all(folder, error);
}

// The store alone, as a changed pass uses it: the twenty texts kept, then,
// with sync, the one sync the worker makes once the pass has ended (after
// the window has been told, so the pass rows above do not wait for it).
void KeepTwenty(benchmark::State& state, bool sync) {
    const std::filesystem::path folder = MakeTemporaryFolder();
    setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1);
    const std::vector<std::string> pages = PassPages();
    CTextHistory history(nullptr);
    history.SetSettingsFolder(folder.string());
    std::time_t when = 1000;
    for (auto _ : state) {
        ++when;
        for (std::size_t i = 0; i < pages.size(); ++i) {
            history.Keep("page " + std::to_string(i),
                         pages[i] + "round " + std::to_string(when) + "\n", when);
        }
        if (sync) {
            history.Flush();
        }
    }
    std::error_code error;
    std::filesystem::remove_all(folder, error);
}
void BM_StoreKeeps20(benchmark::State& state) {
    KeepTwenty(state, false);
}
void BM_StoreKeeps20AndSyncs(benchmark::State& state) {
    KeepTwenty(state, true);
}
BENCHMARK(BM_StoreKeeps20)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreKeeps20AndSyncs)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ChangedPass20_KeepingTexts(benchmark::State& state) {
    Passes(state, true, true);
}
void BM_ChangedPass20_NotKeepingTexts(benchmark::State& state) {
    Passes(state, false, true);
}
void BM_UnchangedPass20_KeepingTexts(benchmark::State& state) {
    Passes(state, true, false);
}
void BM_UnchangedPass20_NotKeepingTexts(benchmark::State& state) {
    Passes(state, false, false);
}
BENCHMARK(BM_UnchangedPass20_KeepingTexts)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnchangedPass20_NotKeepingTexts)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangedPass20_KeepingTexts)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangedPass20_NotKeepingTexts)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
