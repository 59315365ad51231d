// SPDX-License-Identifier: MIT
// The fetcher's own failure: a condition it has already reported on the
// standard error stream, carrying the result the fetch is to return. It is
// thrown by value, caught by reference at the fetcher's boundary, and never
// leaves FetchPage.
#pragma once

class CTearException {
public:
    explicit CTearException(int code = 0) : m_nCode(code) {}
    int m_nCode;  // the result of the fetch: 1 or 2
};

// The one place that raises a CTearException.
[[noreturn]] inline void ThrowTearException(int code) {
    throw CTearException(code);
}
