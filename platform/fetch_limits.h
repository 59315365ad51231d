// SPDX-License-Identifier: MIT
// Time bounds of one fetch, in milliseconds. The time a credentials prompt
// is open counts against none of them.
#pragma once

struct FetchLimits {
    long connectTimeoutMs = 15000;  // until the server accepts
    long stallTimeoutMs = 30000;    // longest time without a byte arriving
    long totalTimeoutMs = 120000;   // the whole fetch, redirects included
};
