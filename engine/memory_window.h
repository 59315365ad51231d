// SPDX-License-Identifier: MIT
// An IWatchWindow without a screen: rows held in memory, and a UI thread
// that is whichever thread made the object and runs the workers' calls from
// RunUntil. Everything else a window does (timer, status line, messages,
// tray, prompt) does nothing here; the headless one-pass mode derives from
// it for what it reports, and the tests' recording window for what they
// look at.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "engine/hand_over_queue.h"
#include "engine/watch_window.h"

class CMemoryWindow : public IWatchWindow {
public:
    int RowCount() override;
    void InsertRow(int row) override;
    void DeleteRow(int row) override;
    void SetRowText(int row, int column, const char* text) override;
    std::string GetRowText(int row, int column) override;
    unsigned GetRowState(int row) override;
    void SetRowState(int row, unsigned state) override;

    void KillPeriodTimer() override {}
    void SetPeriodTimer(unsigned /*milliseconds*/) override {}
    void SetStatusText(const char* /*text*/) override {}
    bool IsWindowVisible() override { return true; }
    void ShowMessage(const char* /*text*/, const char* /*caption*/, MessageIcon /*icon*/,
                     bool /*onTop*/ = false) override {}
    void EnableListCommands(bool /*enable*/) override {}
    void TrayModifyIcon(int /*iconId*/, int /*iconResource*/, const char* /*tip*/) override {}
    // Gives up: there is nobody to ask.
    bool PromptCredentials(const std::string& /*host*/, const std::string& /*realm*/,
                           std::string& /*user*/, std::string& /*password*/) override {
        return false;
    }
    void RingBell() override {}
    // Keeps the reason of a failed fetch with its row.
    void EntryFetched(int row, const FetchReport& report) override;

    CHandOverQueue& HandOverQueue() override { return m_handOver; }

    // Runs the workers' calls on this (the UI) thread until done() holds or
    // the timeout passes; returns done().
    bool RunUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Waits, running nothing, until a worker's call is waiting.
    bool WaitForCall(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return m_handOver.WaitForCall(timeout);
    }

protected:
    struct Row {
        unsigned state = 0;
        std::string texts[3];
        std::string failure;  // the reason of the last fetch, empty once one succeeds
    };
    std::vector<Row> m_rows;  // UI thread only

    // Carries out one call a worker handed over, on the UI thread.
    virtual void RunHandedOverCall(const std::function<void()>& task) { task(); }

private:
    bool ValidRow(int row) const { return row >= 0 && row < static_cast<int>(m_rows.size()); }

    // The thread that makes the window is its UI thread.
    CHandOverQueue m_handOver;
};
