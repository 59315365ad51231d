// SPDX-License-Identifier: MIT
// Tag stripping over a text of known length, in place.
#pragma once

#include <cstddef>

// Drops everything from a '<' to the next '>', both included, from
// text[0, length) and moves the kept bytes to the front. A '<' inside a tag
// neither nests nor restarts; inTag carries the state from line to line.
// Returns the end of the kept bytes. Never writes past text + length.
char* StripTags(char* text, std::size_t length, bool& inTag);
