// SPDX-License-Identifier: MIT
// The start-up update check: the update page's checksum against the one
// this build expects, and the notice when a newer version is out.
#include "engine/watch_engine.h"
#include "fetch/checksum.h"
#include "platform/build_config.h"

int CWatchEngine::CheckForUpdate() {
    if (PageBufferBusy()) {
        // The page buffer is in use; the check runs at start, before any.
        return 0;
    }
    int length = 0;
    // The page buffer is held against ticks and double-clicks that a
    // credentials prompt's event loop may let in; they run afterwards.
    m_uiFetchRunning = true;
    // Always the plain way, whatever the modern-web switch says: the
    // expected checksum was summed over the page so.
    const int result = FetchIntoPageBuffer(UpdatePageUrl(), &length, m_updateLimits, false, nullptr,
                                           /*forUpdateCheck=*/true);
    m_uiFetchRunning = false;
    int updated = 0;
    if (result == kFetchOk) {
        m_updateChecksum = PageChecksum(PageText(false), length);
        updated = m_updateChecksum != ExpectedUpdateChecksum() ? 1 : 0;
    }
    RunDeferredWork();
    return updated;
}

void CWatchEngine::AnnounceUpdate() {
    // The page is fetched at every start; the switch only silences the notice.
    if (CheckForUpdate() != 1 || m_cancel) {
        return;
    }
    if (ReadUpdateSwitch() != 0) {
        return;
    }
    m_window.ShowMessage("an update is available on tolvane website!", "tolvane",
                         MessageIcon::Exclamation, /*onTop=*/true);
}
