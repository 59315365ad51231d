#include "engine/watch_engine.h"

// Not written yet.
void CWatchEngine::AddEntry(const char*, const char*) {}
void CWatchEngine::RemoveEntry(int) {}
int CWatchEngine::CountChangedRows() { return 0; }
void CWatchEngine::RestartPeriodTimer() {}
