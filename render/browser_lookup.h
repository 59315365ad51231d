// SPDX-License-Identifier: MIT
// Which browser renders the pages of entries read with a browser: the
// executable TOLVANE_BROWSER names, else chromium-headless-shell, else
// chromium, found on PATH.
#pragma once

#include <string>

#include "platform/core_api.h"

// The package that provides the browser, for the messages that ask for it.
inline constexpr const char* kBrowserPackage = "chromium-headless-shell";

// The browser's executable: true with its path, or false with the line that
// says why there is none ("Error: no browser found (install ...)", or one
// that names the executable TOLVANE_BROWSER gives when it cannot be run).
TOLVANE_CORE_API bool FindBrowser(std::string& path, std::string& error);
