// SPDX-License-Identifier: MIT
// The change-detection value of a page: the sum of its filtered bytes.
#pragma once

// Sums data[0] .. data[length - 1], each as an unsigned value 0 to 255, into
// a 32-bit int. A length of 0 or less gives 0. Text of at most 65535 bytes
// cannot overflow the sum.
int PageChecksum(const char* data, int length);
