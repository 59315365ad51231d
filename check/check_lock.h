// SPDX-License-Identifier: MIT
// The settings folder's lock for a check run.
#pragma once

#include <cstdio>
#include <string>

#include "platform/settings_lock.h"

// Takes the lock of settingsFolder (empty: the working directory) for a
// check run. Beside a window on the folder it fails at once: the window owns
// the file and would write it again when it closes. Beside another check run
// it waits for that run to end, at most TOLVANE_LOCK_WAIT_MS milliseconds
// (two minutes by default). A folder where no lock file can be made is not
// locked: nothing can be saved there either. A lock that is refused (no
// lock of any kind can be had) fails. Says on err why it failed.
bool TakeCheckLock(const std::string& settingsFolder, CSettingsLock& lock, std::FILE* err);
