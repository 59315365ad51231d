// SPDX-License-Identifier: MIT
// The in-memory window with everything a test looks at: the rows, the
// timer, the status line and its history, the commands' greying, message
// boxes, tray changes and bells, and a credentials prompt a test can answer.
// UI thread only, like the window it stands for.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/memory_window.h"

class CRecordingWindow : public CMemoryWindow {
public:
    using CMemoryWindow::m_rows;
    using CMemoryWindow::Row;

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
    void NotifyChanges(const std::vector<std::string>& names) override;
    void NotifyChangedEntries(const std::vector<ChangedEntryNote>& entries) override;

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
    std::vector<std::vector<ChangedEntryNote>> m_notes;     // every NotifyChangedEntries call
    // Answers the credentials prompt; none gives up.
    std::function<bool(const std::string& host, const std::string& realm, std::string& user,
                       std::string& password)>
        m_prompt;
};
