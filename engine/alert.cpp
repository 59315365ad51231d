#include "engine/watch_engine.h"

// Not written yet.
void CWatchEngine::PlayAlert() {}
