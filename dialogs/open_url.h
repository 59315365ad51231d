// SPDX-License-Identifier: MIT
// Opens an address in the user's web browser.
#pragma once

// Hands address to the browser and returns whether the desktop accepted it.
// Only an address that begins with "http://" (in any case), or with
// allowHttps also "https://", is handed over; anything else is a failed
// opening, so no stored text can start a program or open a local file.
bool OpenHttpAddress(const char* address, bool allowHttps = false);
