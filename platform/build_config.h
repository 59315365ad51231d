// SPDX-License-Identifier: MIT
// Build settings that tests and the start-up check may override at run time
// through environment variables of the same name (TOLVANE_UPDATE_URL, ...).
#pragma once

const char* UpdatePageUrl();
const char* HomePageUrl();
const char* HomePageLinkText();
int ExpectedUpdateChecksum();
