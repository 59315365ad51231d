#include "engine/watch_engine.h"

#include "platform/alert_sound.h"

namespace {

// Hands the fetcher's credentials prompt to the window on the UI thread,
// whichever thread fetches.
class WindowCredentialsPrompt : public ICredentialsPrompt {
public:
    WindowCredentialsPrompt(IWatchWindow& window, bool forUpdateCheck)
        : m_window(window), m_forUpdateCheck(forUpdateCheck) {}

    bool PromptCredentials(const std::string& host, const std::string& realm, std::string& user,
                           std::string& password) override {
        bool supplied = false;
        m_window.CallOnUiThread([&] {
            supplied = m_forUpdateCheck
                           ? m_window.PromptUpdateCheckCredentials(host, realm, user, password)
                           : m_window.PromptCredentials(host, realm, user, password);
        });
        return supplied;
    }

private:
    IWatchWindow& m_window;
    bool m_forUpdateCheck;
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
                                      bool forUpdateCheck) {
    WindowCredentialsPrompt prompt(m_window, forUpdateCheck);
    FetchOptions options;
    options.prompt = &prompt;
    options.cancel = &m_cancel;
    options.limits = limits;
    return FetchPage(address, m_pageBuffer.data(), kPageBufferSize, length, options);
}
