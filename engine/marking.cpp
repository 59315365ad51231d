#include "engine/watch_engine.h"

// Not written yet.
void CWatchEngine::StartMarkAll() {}
void CWatchEngine::MarkEntryChecked(int) {}
void CWatchEngine::RebaselineEntry(int) {}
int CWatchEngine::MarkAllThread(CWatchEngine*) { return 0; }
