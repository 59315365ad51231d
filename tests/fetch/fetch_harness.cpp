// SPDX-License-Identifier: MIT
#include "tests/fetch/fetch_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

FetchOutcome Fetch(const char* url, const FetchOptions& options, unsigned capacity) {
    std::vector<char> buffer(std::max(capacity, 1u), '\x7f');
    FetchOutcome outcome;
    testing::internal::CaptureStderr();
    outcome.result = FetchPage(url, buffer.data(), capacity, &outcome.length, options);
    outcome.diagnostics = testing::internal::GetCapturedStderr();
    if (outcome.result == kFetchOk && outcome.length >= 0 &&
        static_cast<unsigned>(outcome.length) < capacity) {
        outcome.terminated = buffer[outcome.length] == '\0';
        outcome.text.assign(buffer.data(), static_cast<std::size_t>(outcome.length));
    }
    return outcome;
}

FetchOptions ShortLimits(long connectMs, long stallMs, long totalMs) {
    FetchOptions options;
    options.limits.connectTimeoutMs = connectMs;
    options.limits.stallTimeoutMs = stallMs;
    options.limits.totalTimeoutMs = totalMs;
    return options;
}

int CountLines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}
