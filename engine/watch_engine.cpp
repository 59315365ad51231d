#include "engine/watch_engine.h"

#include "platform/alert_sound.h"

namespace {

// Hands the fetcher's credentials prompt to the window on the UI thread,
// whichever thread fetches.
class WindowCredentialsPrompt : public ICredentialsPrompt {
public:
    explicit WindowCredentialsPrompt(IWatchWindow& window) : m_window(window) {}

    bool PromptCredentials(const std::string& host, const std::string& realm, std::string& user,
                           std::string& password) override {
        bool supplied = false;
        m_window.CallOnUiThread(
            [&] { supplied = m_window.PromptCredentials(host, realm, user, password); });
        return supplied;
    }

private:
    IWatchWindow& m_window;
};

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

CWatchEngine::~CWatchEngine() = default;

void CWatchEngine::SetFetchLimits(const FetchLimits& pass, const FetchLimits& update) {
    m_passLimits = pass;
    m_updateLimits = update;
}

int CWatchEngine::FetchIntoPageBuffer(const char* address, int* length, const FetchLimits& limits,
                                      bool modernWeb) {
    WindowCredentialsPrompt prompt(m_window);
    FetchOptions options;
    options.prompt = &prompt;
    options.cancel = &m_cancel;
    options.limits = limits;
    options.modernWeb = modernWeb;
    if (modernWeb) {
        return FetchPage(address, m_largePageBuffer.get(), kLargePageBufferSize, length, options);
    }
    return FetchPage(address, m_pageBuffer.data(), kPageBufferSize, length, options);
}

void CWatchEngine::PreparePageBuffer() {
    m_fetchModernWeb = m_nModernWeb != 0;
    if (!m_fetchModernWeb) {
        m_largePageBuffer.reset();
    } else if (m_largePageBuffer == nullptr) {
        // Left unwritten: only the pages a fetch fills are ever touched.
        m_largePageBuffer = std::make_unique_for_overwrite<char[]>(kLargePageBufferSize);
    }
}

void CWatchEngine::SetModernWeb(int flag) {
    const bool wasOn = m_nModernWeb != 0;
    m_nModernWeb = flag;
    if (wasOn == (flag != 0)) {
        return;
    }
    // The baselines were summed the other way: take new ones before the
    // next pass compares, once the page buffer is free.
    m_rebaselineDue = true;
    RunDeferredWork();
}
