// SPDX-License-Identifier: MIT
// How the engine's workers are started: POSIX threads, joined once they have
// returned (by the next start, the engine's destructor, or the wait below).
// The thread creation can be replaced (a test makes it fail).
#pragma once

#include <pthread.h>

#include <chrono>

using WorkerThreadCreate = int (*)(pthread_t* thread, const pthread_attr_t* attributes,
                                   void* (*start)(void*), void* argument);

// Replaces pthread_create for the workers started from now on; null
// restores it. UI thread.
void SetWorkerThreadCreate(WorkerThreadCreate create);

// Waits until every worker thread has returned from its body and joins it,
// so that the window and the engine it used may go away; false when the
// timeout passed first. A worker still waiting for a call on the UI thread never returns
// while the UI thread waits here, so call it only once the engine reports
// no worker running.
bool WaitForWorkerThreadsToEnd(std::chrono::milliseconds timeout);
