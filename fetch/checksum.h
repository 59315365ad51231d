// SPDX-License-Identifier: MIT
// The change-detection value of a page: the sum of its filtered bytes, or,
// with the modern-web switch, a 64-bit hash of its text.
#pragma once

#include <cstdint>

// Sums data[0] .. data[length - 1], each as an unsigned value 0 to 255, into
// a 32-bit int. A length of 0 or less gives 0. Text of at most 65535 bytes
// cannot overflow the sum.
int PageChecksum(const char* data, int length);

// XXH3-64 of data[0] .. data[length - 1]; never 0, which stands for "no
// hash yet" (a hash of 0 is given as 1).
std::uint64_t PageTextHash(const char* data, int length);
