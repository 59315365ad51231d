// SPDX-License-Identifier: MIT
// One window per settings folder. Before the window module is opened, the
// program takes the folder's lock; when a window holds it already, that
// window is asked to come to the front and this start ends.
#pragma once

#include <optional>

#include "app/launcher/command_line.h"
#include "platform/settings_lock.h"

// Returns the exit code when this start ends here: 0 when the window that
// has the folder came to the front; 2 when that window does not answer
// (within 30 seconds, or the wait bound when shorter), or when a check run
// keeps the folder for longer than the wait bound (TOLVANE_LOCK_WAIT_MS
// milliseconds, two minutes by default). Returns
// nothing when the window is to open: lock then holds the folder and
// start.raiseSocket says where the window is to listen, or, when no lock
// can be had, start.refusal says why the window may not open.
std::optional<int> ClaimSettingsFolder(WindowStart& start, CSettingsLock& lock);
