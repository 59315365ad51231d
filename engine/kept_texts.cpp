// SPDX-License-Identifier: MIT
// The engine's side of the kept page texts: which history a row's text
// belongs to, keeping the page buffer's text, and reading versions back.
#include <algorithm>
#include <ctime>
#include <string_view>

#include "engine/watch_engine.h"

thread_local bool CWatchEngine::s_onWorker = false;

std::string CWatchEngine::HistoryKey(int row, const std::string& address, bool modernWeb) {
    return EntryHistoryKey(address, EntryRulesText(row), modernWeb);
}

std::string CWatchEngine::KeepPageText(const std::string& key, bool modernWeb, int length,
                                       bool describe) {
    if (!m_keepTexts || length < 0) {
        return {};
    }
    const std::string_view text(PageText(modernWeb), static_cast<std::size_t>(length));
    std::string older;
    if (describe && !m_history.ReadNewest(key, older)) {
        describe = false;
    }
    m_history.Keep(key, text, std::time(nullptr));
    if (!s_onWorker) {
        m_history.Flush();
    }
    return describe && older != text ? FirstAddedLineOf(older, text) : std::string();
}

std::vector<KeptText> CWatchEngine::KeptVersions(int row) {
    if (row < 0 || row >= m_window.RowCount()) {
        return {};
    }
    return m_history.Versions(HistoryKey(row, m_modernWeb != 0));
}

bool CWatchEngine::ReadKeptVersion(int row, std::uint64_t number, std::string& text) {
    if (row < 0 || row >= m_window.RowCount()) {
        return false;
    }
    return m_history.Read(HistoryKey(row, m_modernWeb != 0), number, text);
}

bool CWatchEngine::DescribeChange(int row, TextChange& change) {
    if (row < 0 || row >= m_window.RowCount()) {
        return false;
    }
    // A tooltip asks again every time the pointer rests on the row: the two
    // texts are compared once for as long as they are the newest.
    const std::string key = HistoryKey(row, m_modernWeb != 0);
    const std::vector<KeptText> versions = m_history.Versions(key);
    if (versions.size() < 2) {
        return false;
    }
    const auto same = [](const KeptText& a, const KeptText& b) {
        return a.number == b.number && a.when == b.when && a.bytes == b.bytes;
    };
    const auto cached = m_describedChanges.find(key);
    if (cached != m_describedChanges.end() &&
        same(cached->second.older, versions[versions.size() - 2]) &&
        same(cached->second.newer, versions.back())) {
        change = cached->second;
        return true;
    }
    if (!DescribeLatestChange(m_history, key, change)) {
        return false;
    }
    if (m_describedChanges.size() >= kWatchSlotCount) {
        m_describedChanges.clear();
    }
    m_describedChanges[key] = change;
    return true;
}
