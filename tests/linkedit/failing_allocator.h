// SPDX-License-Identifier: MIT
// A global operator new that can be told to fail, for tests of what the
// code does when memory runs out. Only one test program may link it.
#pragma once

// Makes the allocation after the next `skip` ones throw std::bad_alloc
// (once); Disarm stops that. Triggered tells whether it has failed one.
void FailAllocationAfter(long skip);
void DisarmAllocationFailure();
bool AllocationFailureTriggered();

// Fails one allocation while it lives, after `skip` others.
class ScopedAllocationFailure {
public:
    explicit ScopedAllocationFailure(long skip) { FailAllocationAfter(skip); }
    ~ScopedAllocationFailure() { DisarmAllocationFailure(); }
    ScopedAllocationFailure(const ScopedAllocationFailure&) = delete;
    ScopedAllocationFailure& operator=(const ScopedAllocationFailure&) = delete;
};
