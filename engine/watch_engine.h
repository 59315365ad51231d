// SPDX-License-Identifier: MIT
// The watch engine: the entries and settings of the main window, the
// settings file, the check cycle on a worker thread, re-baselining and the
// alerts. It reaches the window only through IWatchWindow.
//
// Threads. Everything here belongs to the UI thread. A worker (the check
// pass or the mark-all) uses the page buffer alone while it runs and reaches
// the table, the rows and the settings values only inside
// the window's hand-over queue (CallOnUi), so nothing is ever used by two
// threads at once and no lock is needed. At most one worker runs:
// m_workerRunning is set and cleared on the UI thread only.
//
// The engine owns its worker thread: it joins it before it goes. Destroyed
// while a worker runs, it cuts the worker short and waits for its end,
// letting the worker's remaining calls go by unrun, so no worker ever
// outlives the engine or reaches a window that is going.
#pragma once

#include <pthread.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/hand_over_queue.h"
#include "engine/watch_table.h"
#include "engine/watch_window.h"
#include "fetch/fetch_page.h"
#include "fetch/page_rules.h"
#include "history/text_change.h"
#include "history/text_history.h"
#include "platform/core_api.h"

class IAlertSound;
class CPageRenderer;

class TOLVANE_CORE_API CWatchEngine {
public:
    // sound may be null for the program's default audio output.
    explicit CWatchEngine(IWatchWindow& window, IAlertSound* sound = nullptr);
    // Ends a running worker first (EndWorker).
    ~CWatchEngine();
    CWatchEngine(const CWatchEngine&) = delete;
    CWatchEngine& operator=(const CWatchEngine&) = delete;

    // --- Entries and the settings file (UI thread) ---
    void LoadSettings();
    // Returns false when the settings file could not be written; what the
    // engine holds stays as it is.
    bool SaveSettings();
    void AddEntry(const char* address, const char* name);
    // Does nothing while a worker runs or a mark fetches.
    void RemoveEntry(int row);
    int CountChangedRows();
    // Does nothing while a worker runs: the worker's last step calls it once
    // m_workerRunning is clear, with the period index current then.
    void RestartPeriodTimer();

    // --- Check cycle (UI thread) ---
    void OnTimer(int timerId);
    void StartCheckPass();
    void StartMarkAll();
    // Re-baselines row i and puts it into the watched state, on a worker as
    // a pass fetches (the row busy meanwhile); while another worker runs,
    // the mark waits until it has ended.
    void MarkEntryChecked(int row);
    // renderer: the browser that reads an entry read with a browser (a
    // worker's, for all its entries); none: one for this entry alone.
    void RebaselineEntry(int i, CPageRenderer* renderer = nullptr);
    bool IsWorkerRunning() const { return m_workerRunning; }
    // Cuts a running worker short; whenIdle runs on the UI thread once no
    // worker runs any more (at once when none does).
    void RequestShutdown(std::function<void()> whenIdle);
    // Cuts a running worker short and waits, on the UI thread, until its
    // thread has ended; the calls it still makes are not run, so what the
    // worker was doing is dropped as a close drops it. Afterwards no worker
    // runs and the engine stays closing (nothing new starts).
    void EndWorker();

    // --- Update check (UI thread, at start) ---
    // 1 when the update page was fetched and its checksum differs from the
    // expected one, else 0.
    int CheckForUpdate();
    // CheckForUpdate, then the update message unless switched off.
    void AnnounceUpdate();

    // --- Settings values (UI thread) ---
    int SoundFlag() const { return m_useSound; }
    void SetSoundFlag(int flag) { SetValue(m_useSound, flag); }
    int PeriodIndex() const { return m_timerPeriod; }
    void SetPeriodIndex(int index) { SetValue(m_timerPeriod, index); }
    const std::string& AlertSoundName() const { return m_alertSoundName; }
    void SetAlertSoundName(std::string name) { SetValue(m_alertSoundName, std::move(name)); }
    // The modern-web switch (https, large pages, visible text only). A
    // change re-baselines the watched entries on a worker, quietly: rows
    // in the changed state stay so, new entries keep their first pass.
    int ModernWeb() const { return m_modernWeb; }
    void SetModernWeb(int flag);
    const std::string& SettingsPath() const { return m_settingsPath; }
    bool SettingsFileExists() const;
    // The switch that silences the start-up update message
    // (DisableSWCheckUpdt). SaveSettings never writes it: it is read from the
    // settings file when the Settings dialog opens and after the start-up
    // update check, and written to the file at once when the dialog closes.
    int ReadUpdateSwitch();
    // Returns false when the file could not be written; the value is kept.
    bool WriteUpdateSwitch(int flag);
    int UpdateSwitch() const { return m_disableUpdateCheck; }
    int UpdateChecksum() const { return m_updateChecksum; }
    WatchSlot Slot(int i) const { return m_watchTable[static_cast<size_t>(i)]; }
    // The hash of row i's text with the modern-web switch; kNoTextHash when
    // none is taken yet.
    TextHash TextHashOf(int i) const { return m_textHashes[static_cast<size_t>(i)]; }

    // --- Rules of an entry's page text (modern-web switch; UI thread) ---
    // Row i's rules, as the settings file holds them (WatchOnly, LeaveOut,
    // IgnoreLines); empty for a row that has none or does not exist.
    const PageRules& EntryRules(int i) const;
    // Row i's rules as one text (PageRulesText): with the address, what an
    // entry's watched text is kept under.
    std::string EntryRulesText(int i) const { return PageRulesText(EntryRules(i)); }
    // New rules for row i, stored as given. A change re-baselines the row
    // quietly at its next fetch.
    void SetEntryRules(int i, const PageRules& rules);
    // Fetches address now as a pass with the switch would, with rules, into
    // a buffer of its own (through a browser of its own when the rules say
    // so, PageRules::browser): true with the text that would be watched, or
    // false with the reason of the failure, the rules named by the entry
    // editor's labels. With matches, how many nodes each selector matched.
    // No baseline or row changes.
    bool PreviewPageText(const std::string& address, const PageRules& rules, std::string& text,
                         std::string& reason, RuleMatches* matches = nullptr);
    // Fetches row's page now as a pass would, under the switch as set, with
    // the row's rules, into a buffer of its own: true with the text a pass
    // would watch, or false with the report's reason; matches gets how many
    // nodes each selector matched. Nothing of the row, its baseline or its
    // kept texts changes. UI thread, while no worker runs.
    bool ReadEntryText(int row, std::string& text, FetchReport& report, RuleMatches& matches);
    // The desktop notification of changes found while the window is hidden:
    // on unless the file or the user switched it off. Saved only once set
    // to another value, so a file without the key stays without it.
    int NotifyFlag() const { return m_notify; }
    void SetNotifyFlag(int flag);

    // Whether the fetcher's diagnostic lines of the passes and the marks
    // also go to the standard error stream as they are written (the
    // default). The window learns them through IWatchWindow::EntryFetched
    // either way. Set before the first fetch.
    void SetDiagnosticsEcho(bool echo) { m_echoDiagnostics = echo; }

    // Time bounds of the fetches of the check cycle and of the update check.
    void SetFetchLimits(const FetchLimits& pass, const FetchLimits& update);

    // --- Kept page texts (UI thread) ---
    // The text each checksum was computed over is kept at every baseline
    // (first pass, mark, open, quiet re-baseline) and at every pass that
    // finds a change, in the history of the entry's address and rules.
    // Row's versions, the oldest first; none when nothing is kept.
    std::vector<KeptText> KeptVersions(int row);
    bool ReadKeptVersion(int row, std::uint64_t number, std::string& text);
    // What changed between row's two newest versions; false when there are
    // not two to compare.
    bool DescribeChange(int row, TextChange& change);
    // Whether texts are kept at all (the default). Set before the first fetch.
    void SetKeepPageTexts(bool keep) { m_keepTexts = keep; }
    CTextHistory& TextHistory() { return m_history; }

private:
    // Lets the tests look at the page buffers (tests/support/engine_inspector.h).
    friend struct CWatchEngineInspector;

    // Sets a value the settings file holds; a change tells the window.
    template <typename T>
    void SetValue(T& value, T newValue) {
        if (value != newValue) {
            value = std::move(newValue);
            m_window.SettingsChanged();
        }
    }
    static int CheckAllThread(CWatchEngine* engine);
    static int MarkAllThread(CWatchEngine* engine);
    static int MarkOneThread(CWatchEngine* engine);
    static int RebaselineWatchedThread(CWatchEngine* engine);
    static void MarkRows(CWatchEngine* engine, bool watchedOnly);
    static void* RunWorker(void* start);
    // One worker thread from its start until it has been joined.
    struct WorkerThread {
        pthread_t id{};
        // Set by the thread as its last use of the engine: from then on
        // joining it waits for nothing but its exit.
        std::atomic<bool> returned{false};
    };
    // Runs task on the UI thread, from a worker or the UI thread itself;
    // false when it was not run (the engine or the window is going).
    bool CallOnUi(const std::function<void()>& task);
    // UI thread: the window's hand-over queue, taken before the first worker
    // starts, when the window is whole.
    void TakeHandOver();
    // UI thread, while no fetch runs: the fetches from now on follow the
    // switch, the large buffer made when first needed and dropped when off.
    void PreparePageBuffer();
    bool StartWorker(int (*body)(CWatchEngine*), unsigned stackSize);
    void FinishWorker();  // UI thread, the worker's last step
    void PlayAlert();     // worker
    // UI thread: starts the worker that re-baselines row.
    void MarkEntryNow(int row);
    // UI thread, once the page buffer is free: held-back marks, then a
    // pending shutdown or a pass that came due meanwhile.
    void RunDeferredWork();
    // modernWeb picks the large buffer and the fetcher's modern-web mode.
    // With a report, the fetch's diagnostic lines are collected into it and
    // a failure is described there. The update check's credentials prompt
    // says that it is for the update check.
    // rules apply with modernWeb only; an entry whose rules say so is read
    // through renderer (a headless browser), or one made for it alone.
    int FetchIntoPageBuffer(const char* address, int* length, const FetchLimits& limits,
                            bool modernWeb, FetchReport* report = nullptr,
                            bool forUpdateCheck = false, const PageRules* rules = nullptr,
                            CPageRenderer* renderer = nullptr);
    // The same fetch into any buffer.
    int FetchInto(const char* address, char* buffer, unsigned capacity, int* length,
                  const FetchLimits& limits, bool modernWeb, FetchReport* report,
                  bool forUpdateCheck, const PageRules* rules, CPageRenderer* renderer,
                  RuleNaming naming = RuleNaming::Keys, RuleMatches* matches = nullptr);
    const char* PageText(bool modernWeb) const {
        return modernWeb ? m_largePageBuffer.get() : m_pageBuffer.data();
    }
    // The key of the text history of row, whose address is given, for texts
    // the fetcher made with or without the modern-web switch. UI thread.
    std::string HistoryKey(int row, const std::string& address, bool modernWeb);
    std::string HistoryKey(int row, bool modernWeb) {
        return HistoryKey(row, m_window.GetRowText(row, kAddressColumn), modernWeb);
    }
    // On the thread that holds the page buffer, after a successful fetch of
    // length bytes: keeps the text under key. With describe, the first line
    // it adds to the version kept before it (empty when none). On a worker
    // the texts are synced once, when it ends; elsewhere at once.
    std::string KeepPageText(const std::string& key, bool modernWeb, int length, bool describe);
    static thread_local bool s_onWorker;
    // Whether key's entry has no text kept yet though texts are kept.
    bool LacksBaselineText(const std::string& key) {
        return m_keepTexts && !m_history.HasVersions(key);
    }
    // Who may fetch when. The page buffer holds one page, so one fetch at a
    // time uses it: a worker (a check pass, a mark-all or one row's mark) for
    // as long as it runs, or the UI thread for the update check, whose
    // credentials prompt runs an event loop that lets ticks and commands in.
    // While it is busy nothing else fetches and no row is removed, since the
    // fetch holds a row number: a tick sets m_passDue, an activation joins
    // m_deferredMarks, and RunDeferredWork runs them once it is free.
    bool PageBufferBusy() const { return m_workerRunning || m_uiFetchRunning; }

    IWatchWindow& m_window;
    IAlertSound* m_sound;

    WatchTable m_watchTable;
    TextHashTable m_textHashes{};
    std::array<PageRules, kWatchSlotCount> m_rules;
    std::vector<char> m_pageBuffer;  // kPageBufferSize bytes
    // kLargePageBufferSize bytes while the switch is on and a fetch has
    // needed it. Like the page buffer, used by one fetch at a time.
    std::unique_ptr<char[]> m_largePageBuffer;

    int m_useSound = 0;
    int m_timerPeriod = 0;
    std::string m_alertSoundName = "alert2.wav";
    int m_modernWeb = 0;
    bool m_modernWebInFile = false;  // the settings file holds the key
    // The switch as the fetches see it: set on the UI thread only while no
    // fetch runs, read by the worker.
    bool m_fetchModernWeb = false;
    bool m_rebaselineDue = false;  // the switch changed; the entries wait for new baselines
    std::string m_settingsPath;
    int m_disableUpdateCheck = 0;
    int m_updateChecksum = 0;
    int m_notify = 1;
    bool m_notifyChanged = false;  // SetNotifyFlag gave it another value
    std::atomic<bool> m_echoDiagnostics{true};
    // The kept texts; used by the worker and the UI thread alike (it locks).
    CTextHistory m_history;
    std::atomic<bool> m_keepTexts{true};
    std::map<std::string, TextChange> m_describedChanges;  // UI thread, by history key

    FetchLimits m_passLimits{};
    FetchLimits m_updateLimits{};

    // The running (or last) worker's thread, and the one before it, which
    // may still be leaving its last call when the next starts.
    std::unique_ptr<WorkerThread> m_worker;
    std::unique_ptr<WorkerThread> m_leavingWorker;
    // Set before the first thread starts, never changed after.
    CHandOverQueue::Link m_handOver;
    bool m_ending = false;              // EndWorker waits; UI thread only
    bool m_workerRunning = false;       // UI thread only
    std::atomic<bool> m_cancel{false};  // set by the UI thread, read by the worker
    // The row a mark's worker re-baselines: set before the worker starts,
    // read by it; and whether that worker runs (UI thread only).
    int m_markRow = -1;
    bool m_markRunning = false;
    // The update check fetches on the UI thread; a credentials prompt can run
    // a nested event loop in which a tick or a double-click arrives.
    bool m_uiFetchRunning = false;
    bool m_passDue = false;            // a tick came during that fetch
    std::vector<int> m_deferredMarks;  // rows activated while a worker ran
    std::function<void()> m_whenIdle;  // pending shutdown
};
