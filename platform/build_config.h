// SPDX-License-Identifier: MIT
// Build settings that tests and the start-up check may override at run time
// through environment variables of the same name (TOLVANE_UPDATE_URL, ...).
#pragma once

#include "platform/core_api.h"

const char* UpdatePageUrl();
TOLVANE_CORE_API const char* HomePageUrl();
TOLVANE_CORE_API const char* HomePageLinkText();
int ExpectedUpdateChecksum();
