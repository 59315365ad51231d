// SPDX-License-Identifier: MIT
// Where a redirect response points, found in its raw header text.
#pragma once

#include <string>

// Finds the first occurrence of the exact text "Location: " (case-sensitive,
// anywhere, so a "Content-Location: " header ahead of the Location header is
// the one found) and gives the text after it, cut before the first line feed
// unless that line feed is its first character. A carriage return before
// the line feed stays. False when the text holds no "Location: ".
bool FindRedirectLocation(const char* rawHeaders, std::string& location);
