#include "engine/watch_engine.h"

// Not written yet.
void CWatchEngine::OnTimer(int) {}
void CWatchEngine::StartCheckPass() {}
int CWatchEngine::CheckAllThread(CWatchEngine*) { return 0; }
