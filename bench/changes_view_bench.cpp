// SPDX-License-Identifier: MIT
// Opening the changes view on two kept texts of 1 MB each (read from the
// store, compared, laid out and shown), next to a plain text view showing
// one of them: what the comparison and its marks cost beyond showing text.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "dialogs/changes_dialog.h"
#include "engine/memory_window.h"
#include "engine/watch_engine.h"

namespace {

constexpr char kAddress[] = "http://127.0.0.1:9/large";

// About 1 MB of text: 20000 lines of 52 bytes.
std::string OldText() {
    std::string text;
    for (int i = 0; i < 20000; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "Article %05d: the quick brown fox jumps over it.\n", i);
        text += line;
    }
    return text;
}

// The same with every hundredth line changed and one line in 500 added;
// with rewritten, every line changed.
std::string NewText(const std::string& old, bool rewritten) {
    std::string text;
    std::size_t start = 0;
    for (int i = 0; start < old.size(); ++i) {
        const std::size_t end = old.find('\n', start) + 1;
        std::string line = old.substr(start, end - start);
        if (rewritten || i % 100 == 0) {
            line.replace(line.find("quick"), 5, "sleepy");
        }
        text += line;
        if (!rewritten && i % 500 == 0) {
            text += "A new paragraph about something else entirely.\n";
        }
        start = end;
    }
    return text;
}

class ViewBench {
public:
    explicit ViewBench(bool rewritten) {
        char name[] = "/tmp/tolvane-bench-XXXXXX";
        m_folder = mkdtemp(name) != nullptr ? name : "";
        setenv("XDG_STATE_HOME", (m_folder / "state").c_str(), 1);
        m_window.InsertRow(0);
        m_window.SetRowText(0, kAddressColumn, kAddress);
        m_engine.TextHistory().SetSettingsFolder(m_folder.string());
        m_old = OldText();
        const std::string key = EntryHistoryKey(kAddress, "", false);
        m_engine.TextHistory().Keep(key, m_old, 1000);
        m_engine.TextHistory().Keep(key, NewText(m_old, rewritten), 2000);
    }
    ~ViewBench() {
        std::error_code error;
        std::filesystem::remove_all(m_folder, error);
    }
    CWatchEngine& Engine() { return m_engine; }
    const std::string& Old() const { return m_old; }

private:
    std::filesystem::path m_folder;
    CMemoryWindow m_window;
    CWatchEngine m_engine{m_window};
    std::string m_old;
};

void OpenView(benchmark::State& state, bool rewritten) {
    ViewBench bench(rewritten);
    for (auto _ : state) {
        CChangesDialog dialog(bench.Engine(), 0, QStringLiteral("large"));
        dialog.show();
        QCoreApplication::processEvents();
    }
}
void BM_ChangesView1MB(benchmark::State& state) {
    OpenView(state, false);
}
void BM_ChangesView1MBRewritten(benchmark::State& state) {
    OpenView(state, true);
}
BENCHMARK(BM_ChangesView1MB)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangesView1MBRewritten)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PlainTextView1MB(benchmark::State& state) {
    const QString text = QString::fromStdString(OldText());
    for (auto _ : state) {
        QPlainTextEdit edit;
        edit.setReadOnly(true);
        edit.setPlainText(text);
        edit.show();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_PlainTextView1MB)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
