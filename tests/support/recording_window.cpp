// SPDX-License-Identifier: MIT
#include "tests/support/recording_window.h"

// Stores what the code under test tells its window, so that a test can read it afterwards. The
// latest timer and status values are overwritten in place, while histories gain one entry per call
// in call order. Stopping the timer leaves its last period and its start count readable.
void CRecordingWindow::KillPeriodTimer() {
    m_timerRunning = false;
}

void CRecordingWindow::SetPeriodTimer(unsigned milliseconds) {
    m_timerRunning = true;
    m_timerPeriodMs = milliseconds;
    ++m_timerStarts;
}

void CRecordingWindow::SetStatusText(const char* text) {
    m_statusText = text;
    m_statusHistory.push_back(text);
}

void CRecordingWindow::ShowMessage(const char* text, const char* caption, MessageIcon icon,
                                   bool onTop) {
    m_messages.push_back({text, caption, icon, onTop});
}

void CRecordingWindow::EnableListCommands(bool enable) {
    m_commandsEnabled = enable;
    m_commandStates.push_back(enable);
}

// A null tip is recorded as an empty string, because std::string cannot be built from a null
// pointer.
void CRecordingWindow::TrayModifyIcon(int iconId, int iconResource, const char* tip) {
    m_trayChanges.push_back({iconId, iconResource, tip != nullptr ? tip : ""});
}

bool CRecordingWindow::PromptCredentials(const std::string& host, const std::string& realm,
                                         std::string& user, std::string& password) {
    return m_prompt ? m_prompt(host, realm, user, password) : false;
}

void CRecordingWindow::NotifyChanges(const std::vector<std::string>& names) {
    m_notifications.push_back(names);
}

// Recorded before it is passed on, since the base class still has to act on the entries.
void CRecordingWindow::NotifyChangedEntries(const std::vector<ChangedEntryNote>& entries) {
    m_notes.push_back(entries);
    CMemoryWindow::NotifyChangedEntries(entries);
}
