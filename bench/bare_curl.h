// SPDX-License-Identifier: MIT
// The yardstick of the fetch and pass figures: one GET with libcurl and
// nothing else, a new easy handle per request, into a fixed buffer.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Fetches url into buffer and returns the number of bytes received, or -1
// when the request failed or the body did not fit.
long BareCurlGet(const std::string& url, std::vector<char>& buffer);
