// SPDX-License-Identifier: MIT
// What the tests may look at inside the engine beyond its interface.
#pragma once

#include "engine/watch_engine.h"

struct CWatchEngineInspector {
    // Whether the 8 MiB page buffer of the modern-web switch is held now.
    static bool HoldsLargePageBuffer(const CWatchEngine& engine) {
        return engine.m_largePageBuffer != nullptr;
    }
    // Whether the engine lets its worker's calls go by unrun (while EndWorker
    // waits for it).
    static bool LetsCallsGoByUnrun(const CWatchEngine& engine) { return engine.m_ending; }
};
