// SPDX-License-Identifier: MIT
// How long the desktop tests wait, and how they count what they try again.
//
// Every wait is given as it would be on an unloaded machine and multiplied
// by one factor, TOLVANE_TEST_WAIT_SCALE (a number of at least 1, 1 when
// unset), which scripts/test.sh sets for the sanitizer builds, whose
// programs run several times slower. No wait is lengthened on its own.
//
// Something that may need more than one go (a window manager that misses
// its start, a click a freshly docked icon does not take) goes through a
// Tries: it counts the goes, prints the count when there was more than one,
// and says, when its bound is used up, what the last go saw.
#pragma once

#include <functional>
#include <string>

// The factor every wait is multiplied by.
double WaitScale();
// ms times that factor.
int Scaled(int ms);

// Checks condition every 20 ms until it holds or timeoutMs (scaled) has
// passed, running idle (when given) between checks; returns whether it held.
bool PollFor(const std::function<bool()>& condition, int timeoutMs,
             const std::function<void()>& idle = {});

class Tries {
public:
    // what: a few words naming what is tried ("openbox start"); bound: the
    // most goes it may take.
    Tries(std::string what, int bound);
    // Counts a go and returns true while the bound allows it.
    bool Next();
    // The try that went through: prints "retry: <what> took N tries" when
    // there was more than one.
    void Succeeded();
    // Every go failed: a message naming the count, the bound and seen.
    std::string Failed(const std::string& seen) const;
    int Count() const { return m_count; }

private:
    std::string m_what;
    int m_bound;
    int m_count = 0;
};
