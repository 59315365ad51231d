// SPDX-License-Identifier: MIT
#include "engine/watch_engine.h"

#include <cstdio>
#include <ctime>
#include <optional>

#include "platform/alert_sound.h"
#include "render/page_renderer.h"

namespace {

// Hands the fetcher's credentials prompt to the window on the UI thread,
// whichever thread fetches.
class WindowCredentialsPrompt : public ICredentialsPrompt {
public:
    WindowCredentialsPrompt(IWatchWindow& window, bool forUpdateCheck,
                            std::function<bool(const std::function<void()>&)> callOnUi)
        : m_window(window), m_forUpdateCheck(forUpdateCheck), m_callOnUi(std::move(callOnUi)) {}

    bool PromptCredentials(const std::string& host, const std::string& realm, std::string& user,
                           std::string& password) override {
        bool supplied = false;
        m_callOnUi([&] {
            supplied = m_forUpdateCheck
                           ? m_window.PromptUpdateCheckCredentials(host, realm, user, password)
                           : m_window.PromptCredentials(host, realm, user, password);
        });
        return supplied;
    }

private:
    IWatchWindow& m_window;
    bool m_forUpdateCheck;
    std::function<bool(const std::function<void()>&)> m_callOnUi;
};

// Collects the diagnostic lines of one fetch, and passes each on to the
// standard error stream as the fetcher itself would when asked to.
class ReportDiagnostics : public IFetchDiagnostics {
public:
    ReportDiagnostics(FetchReport& report, bool echo) : m_report(report), m_echo(echo) {}

    void WriteDiagnostic(const std::string& line) override {
        if (m_echo) {
            std::fwrite(line.data(), 1, line.size(), stderr);
            std::fflush(stderr);
        }
        std::string text = line;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.pop_back();
        }
        m_report.lines.push_back(std::move(text));
    }

private:
    FetchReport& m_report;
    bool m_echo;
};

// The failure in one line: the fetcher's last word on it. The status line
// only says that the body was about to be read; a page too large to fit
// fails without a line of the fetcher's own.
std::string FailureReason(const FetchReport& report, int result) {
    for (auto line = report.lines.rbegin(); line != report.lines.rend(); ++line) {
        if (!line->empty() && !line->starts_with("Status Code is ")) {
            return *line;
        }
    }
    if (result == kFetchNoRoom) {
        return "Error: the page's text does not fit in the page buffer";
    }
    return "Error: the page could not be fetched";
}

}  // namespace

CWatchEngine::CWatchEngine(IWatchWindow& window, IAlertSound* sound)
    : m_window(window),
      m_sound(sound != nullptr ? sound : &DefaultAlertSound()),
      m_pageBuffer(kPageBufferSize, '\0') {
    m_watchTable.fill(kFreeSlot);
    // The start-up check must never hold the first showing of the window
    // for long, whatever the update host does.
    m_updateLimits.connectTimeoutMs = 3000;
    m_updateLimits.stallTimeoutMs = 3000;
    m_updateLimits.totalTimeoutMs = 4000;
}

CWatchEngine::~CWatchEngine() {
    EndWorker();
}

void CWatchEngine::SetFetchLimits(const FetchLimits& pass, const FetchLimits& update) {
    m_passLimits = pass;
    m_updateLimits = update;
}

void CWatchEngine::SetNotifyFlag(int flag) {
    if (flag != m_notify) {
        m_notify = flag;
        m_notifyChanged = true;
        m_window.SettingsChanged();
    }
}

int CWatchEngine::FetchIntoPageBuffer(const char* address, int* length, const FetchLimits& limits,
                                      bool modernWeb, FetchReport* report, bool forUpdateCheck,
                                      const PageRules* rules, CPageRenderer* renderer) {
    char* const buffer = modernWeb ? m_largePageBuffer.get() : m_pageBuffer.data();
    const unsigned capacity = modernWeb ? kLargePageBufferSize : kPageBufferSize;
    return FetchInto(address, buffer, capacity, length, limits, modernWeb, report, forUpdateCheck,
                     rules, renderer);
}

int CWatchEngine::FetchInto(const char* address, char* buffer, unsigned capacity, int* length,
                            const FetchLimits& limits, bool modernWeb, FetchReport* report,
                            bool forUpdateCheck, const PageRules* rules, CPageRenderer* renderer,
                            RuleNaming naming, RuleMatches* matches) {
    WindowCredentialsPrompt prompt(
        m_window, forUpdateCheck,
        [this](const std::function<void()>& task) { return CallOnUi(task); });
    FetchOptions options;
    options.prompt = &prompt;
    options.cancel = &m_cancel;
    options.limits = limits;
    options.modernWeb = modernWeb;
    options.rules = modernWeb && rules != nullptr && !rules->Empty() ? rules : nullptr;
    options.ruleNaming = naming;
    options.matches = matches;
    // An entry read with a browser: the caller's (one per pass), else one
    // for this page alone.
    const bool render = options.rules != nullptr && options.rules->browser;
    std::optional<CPageRenderer> ownRenderer;
    if (render && renderer == nullptr) {
        renderer = &ownRenderer.emplace();
    }
    const auto fetch = [&] {
        return render ? renderer->RenderPage(address, buffer, capacity, length, options)
                      : FetchPage(address, buffer, capacity, length, options);
    };
    if (report == nullptr) {
        return fetch();
    }
    report->lines.clear();
    ReportDiagnostics diagnostics(*report, m_echoDiagnostics);
    options.diagnostics = &diagnostics;
    const int result = fetch();
    report->failed = result != kFetchOk;
    report->reason = report->failed ? FailureReason(*report, result) : std::string();
    report->when = std::time(nullptr);
    return result;
}

void CWatchEngine::PreparePageBuffer() {
    m_fetchModernWeb = m_modernWeb != 0;
    if (!m_fetchModernWeb) {
        m_largePageBuffer.reset();
    } else if (m_largePageBuffer == nullptr) {
        // Left unwritten: only the pages a fetch fills are ever touched.
        m_largePageBuffer = std::make_unique_for_overwrite<char[]>(kLargePageBufferSize);
    }
}

void CWatchEngine::SetModernWeb(int flag) {
    const bool wasOn = m_modernWeb != 0;
    SetValue(m_modernWeb, flag);
    if (wasOn == (flag != 0)) {
        return;
    }
    // The baselines were summed the other way: take new ones before the
    // next pass compares, once the page buffer is free.
    m_textHashes.fill(kNoTextHash);
    m_rebaselineDue = true;
    RunDeferredWork();
}

const PageRules& CWatchEngine::EntryRules(int i) const {
    static const PageRules kNone;
    return i >= 0 && i < kWatchSlotCount ? m_rules[static_cast<size_t>(i)] : kNone;
}

void CWatchEngine::SetEntryRules(int i, const PageRules& rules) {
    if (i < 0 || i >= kWatchSlotCount || m_rules[static_cast<size_t>(i)] == rules) {
        return;
    }
    m_rules[static_cast<size_t>(i)] = rules;
    m_textHashes[static_cast<size_t>(i)] = kNoTextHash;
    m_window.SettingsChanged();
}

bool CWatchEngine::PreviewPageText(const std::string& address, const PageRules& rules,
                                   std::string& text, std::string& reason, RuleMatches* matches) {
    const auto buffer = std::make_unique_for_overwrite<char[]>(kLargePageBufferSize);
    FetchReport report;
    int length = 0;
    const int result =
        FetchInto(address.c_str(), buffer.get(), kLargePageBufferSize, &length, m_passLimits, true,
                  &report, false, &rules, nullptr, RuleNaming::Labels, matches);
    if (result != kFetchOk) {
        reason = report.reason;
        return false;
    }
    text.assign(buffer.get(), static_cast<size_t>(length));
    return true;
}

bool CWatchEngine::ReadEntryText(int row, std::string& text, FetchReport& report,
                                 RuleMatches& matches) {
    // The one place where the text of an entry is read outside a pass: an
    // entry that is to be read with a browser goes to it from here.
    const bool modernWeb = m_modernWeb != 0;
    const unsigned capacity = modernWeb ? kLargePageBufferSize : kPageBufferSize;
    const auto buffer = std::make_unique_for_overwrite<char[]>(capacity);
    const std::string address = m_window.GetRowText(row, kAddressColumn);
    int length = 0;
    const int result =
        FetchInto(address.c_str(), buffer.get(), capacity, &length, m_passLimits, modernWeb,
                  &report, false, &EntryRules(row), nullptr, RuleNaming::Keys, &matches);
    if (result != kFetchOk) {
        return false;
    }
    text.assign(buffer.get(), static_cast<size_t>(length));
    return true;
}
