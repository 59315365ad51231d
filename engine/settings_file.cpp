#include "engine/watch_engine.h"

// Not written yet.
void CWatchEngine::LoadSettings() {}
bool CWatchEngine::SaveSettings() { return false; }
