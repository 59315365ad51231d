// SPDX-License-Identifier: MIT
// Reduces one line of a page to the text that counts for change detection.
//
// Normally every tag is dropped ("tag stripping"). Pages that link the news
// site's stylesheet (the marker URL) switch, from that line on, to keeping
// only the texts of links to three kinds of that site's pages ("link
// extraction").
#pragma once

#include <cstddef>

struct FilterState {
    bool linkMode = false;  // the marker URL was seen on this page
    bool inTag = false;     // between a '<' and the next '>' while tag-stripping
};

// Filters the NUL-terminated line in place: the kept characters are moved to
// its start and followed by a NUL, and their length is returned. Never
// allocates; never lengthens the line.
std::size_t FilterMarkupKeptLength(char* line, FilterState& state);

// The stylesheet URL that marks the news site's pages (a build setting).
const char* MarkerUrl();
