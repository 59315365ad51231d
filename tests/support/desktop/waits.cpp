// SPDX-License-Identifier: MIT
#include "tests/support/desktop/waits.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>

// Times and counts the waits of the desktop tests. PollFor turns its timeout into a deadline
// through Scaled, which applies the factor WaitScale reads once per process; Tries knows nothing
// of time and keeps only a count against its bound.
double WaitScale() {
    static const double scale = [] {
        const char* text = std::getenv("TOLVANE_TEST_WAIT_SCALE");
        // Text that is no number parses as 0 and so falls back to 1, like any value below 1.
        const double value = text != nullptr ? std::strtod(text, nullptr) : 1.0;
        return value >= 1.0 ? value : 1.0;
    }();
    return scale;
}

int Scaled(int ms) {
    return static_cast<int>(ms * WaitScale());
}

bool PollFor(const std::function<bool()>& condition, int timeoutMs,
             const std::function<void()>& idle) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(Scaled(timeoutMs));
    while (!condition()) {
        // Looked at only after condition failed, so condition runs at least once, even with a
        // timeout of 0.
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        if (idle) {
            idle();
        }
        usleep(20000);
    }
    return true;
}

Tries::Tries(std::string what, int bound) : m_what(std::move(what)), m_bound(bound) {}

bool Tries::Next() {
    if (m_count >= m_bound) {
        return false;
    }
    ++m_count;
    return true;
}

void Tries::Succeeded() {
    if (m_count > 1) {
        std::fprintf(stderr, "retry: %s took %d tries\n", m_what.c_str(), m_count);
    }
}

std::string Tries::Failed(const std::string& seen) const {
    std::fprintf(stderr, "retry: %s failed after %d tries\n", m_what.c_str(), m_count);
    return m_what + " failed " + std::to_string(m_count) + " times (at most " +
           std::to_string(m_bound) + " tries); last seen: " + seen;
}
