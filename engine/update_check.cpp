#include "engine/watch_engine.h"

// Not written yet.
int CWatchEngine::CheckForUpdate() { return 0; }
void CWatchEngine::AnnounceUpdate() {}
