#include "engine/watch_engine.h"

#include "platform/alert_sound.h"

CWatchEngine::CWatchEngine(IWatchWindow& window, IAlertSound* sound)
    : m_window(window), m_sound(sound != nullptr ? sound : &DefaultAlertSound()),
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
