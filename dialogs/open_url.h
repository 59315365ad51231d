// SPDX-License-Identifier: MIT
// Opens an address in the user's web browser.
#pragma once

// Hands address to the browser and returns whether it was opened. Only an
// address that begins with "http://" (in any case), or with allowHttps also
// "https://", is handed over; anything else is a failed opening, so no
// stored text can start a program or open a local file. On desktops with the
// "xdg-open" opener, success is the opener's own exit status, waited for (at
// most a few seconds) while windows keep painting and user input waits;
// elsewhere it is the desktop's answer.
bool OpenHttpAddress(const char* address, bool allowHttps = false);
