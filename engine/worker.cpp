#include "engine/watch_engine.h"

// Not written yet.
bool CWatchEngine::StartWorker(int (*)(CWatchEngine*), unsigned) { return false; }
void CWatchEngine::FinishWorker() {}
void CWatchEngine::RequestShutdown(std::function<void()> whenIdle) { whenIdle(); }
