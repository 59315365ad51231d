// SPDX-License-Identifier: MIT
// How the engine's workers are started: POSIX threads, each joined by the
// engine that started it. The thread creation can be replaced (a test makes
// it fail).
#pragma once

#include <pthread.h>

using WorkerThreadCreate = int (*)(pthread_t* thread, const pthread_attr_t* attributes,
                                   void* (*start)(void*), void* argument);

// Replaces pthread_create for the workers started from now on; null
// restores it. UI thread.
void SetWorkerThreadCreate(WorkerThreadCreate create);
