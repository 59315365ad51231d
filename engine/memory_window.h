// SPDX-License-Identifier: MIT
// An IWatchWindow without a screen: rows, status line and timer held in
// memory, and a UI thread that is whichever thread made the object and runs
// the workers' calls from RunUntil. The headless one-pass mode and the tests
// use it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/watch_window.h"

class CMemoryWindow : public IWatchWindow {
public:
    CMemoryWindow();

    int RowCount() override;
    void InsertRow(int row) override;
    void DeleteRow(int row) override;
    void SetRowText(int row, int column, const char* text) override;
    std::string GetRowText(int row, int column) override;
    unsigned GetRowState(int row) override;
    void SetRowState(int row, unsigned state) override;

    void KillPeriodTimer() override;
    void SetPeriodTimer(unsigned milliseconds) override;
    void SetStatusText(const char* text) override;
    bool IsWindowVisible() override { return m_visible; }
    void ShowMessage(const char* text, const char* caption, MessageIcon icon,
                     bool onTop = false) override;
    void EnableListCommands(bool enable) override;
    void TrayModifyIcon(int iconId, int iconResource, const char* tip) override;
    bool PromptCredentials(const std::string& host, const std::string& realm, std::string& user,
                           std::string& password) override;
    void RingBell() override { ++m_bellCount; }
    void EntryFetched(int row, const FetchReport& report) override;
    void NotifyChanges(const std::vector<std::string>& names) override;

    void CallOnUiThread(const std::function<void()>& task) override;

    // Runs the workers' calls on this (the UI) thread until done() holds or
    // the timeout passes; returns done().
    bool RunUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds timeout = std::chrono::seconds(30));

    // The state a test or the headless mode looks at (UI thread only).
    struct Row {
        unsigned state = 0;
        std::string texts[3];
        std::string failure;  // the reason of the last fetch, empty once one succeeds
    };
    struct Message {
        std::string text;
        std::string caption;
        MessageIcon icon;
        bool onTop;
    };
    struct TrayChange {
        int iconId;
        int iconResource;
        std::string tip;
    };
    std::vector<Row> m_rows;
    bool m_timerRunning = false;
    unsigned m_timerPeriodMs = 0;
    int m_timerStarts = 0;
    std::string m_statusText = "Satus: Idle";
    std::vector<std::string> m_statusHistory;  // every text in the order written
    bool m_visible = true;
    bool m_commandsEnabled = true;
    std::vector<bool> m_commandStates;  // every EnableListCommands call
    std::vector<Message> m_messages;
    std::vector<TrayChange> m_trayChanges;
    int m_bellCount = 0;
    std::vector<std::vector<std::string>> m_notifications;  // every NotifyChanges call
    // Answers the credentials prompt; none gives up.
    std::function<bool(const std::string& host, const std::string& realm, std::string& user,
                       std::string& password)>
        m_prompt;

private:
    struct Call {
        const std::function<void()>* task;
        bool done = false;
    };
    bool ValidRow(int row) const { return row >= 0 && row < static_cast<int>(m_rows.size()); }

    std::thread::id m_uiThread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Call*> m_calls;
};
