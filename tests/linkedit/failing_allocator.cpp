// SPDX-License-Identifier: MIT
#include "tests/linkedit/failing_allocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// -1: nothing to fail. Otherwise the number of allocations still to let
// through before failing one.
std::atomic<long> g_countdown{-1};
std::atomic<bool> g_triggered{false};

// Takes one count off g_countdown before it allocates. After FailAllocationAfter(2) the first two
// calls see 2 and 1 and pass, the third sees 0, leaves -1 behind and throws; later calls then pass
// again without a disarm.
void* Allocate(std::size_t size) {
    long left = g_countdown.load();
    while (left >= 0) {
        // A failed exchange reloads left and the loop tests it again, so two threads cannot use up
        // the same count.
        if (g_countdown.compare_exchange_weak(left, left - 1)) {
            if (left == 0) {
                g_triggered = true;
                throw std::bad_alloc();
            }
            break;
        }
    }
    // malloc(0) may return null, which would look like exhausted memory here, while operator new
    // has to return a non-null pointer even for size 0.
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

}  // namespace

void FailAllocationAfter(long skip) {
    // Cleared before arming, so that a failure right after the store to g_countdown is not wiped
    // out.
    g_triggered = false;
    g_countdown = skip;
}

void DisarmAllocationFailure() {
    // g_triggered stays as it is and can still be asked for afterwards.
    g_countdown = -1;
}

bool AllocationFailureTriggered() {
    return g_triggered;
}

// Every plain form of new and delete goes through malloc and free, so the
// pairs always match, sanitizers included.
void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // An exception leaving a noexcept function would end the program.
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
