// SPDX-License-Identifier: MIT
// Linked into the program and the test programs of the ThreadSanitizer
// build only (TOLVANE_TSAN_PROCESS_START), never into a normal build.
//
// Qt starts a child process with clone(CLONE_VM | CLONE_VFORK): until it
// calls exec, the child runs in the parent's memory on the parent thread's
// sanitizer state, and every intercepted call it makes there changes that
// state. Afterwards ThreadSanitizer no longer sees that thread's locks and
// reports races on data the locks guard. ThreadSanitizer itself runs vfork
// as fork for this reason; this does the same for such a clone call: the
// child gets a copy of the memory through the sanitizer's own fork, and the
// caller still gets the process descriptor it asked for.
#include <dlfcn.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>

extern "C" int clone(int (*function)(void*), void* stack, int flags, void* argument, ...) {
    va_list rest;
    va_start(rest, argument);
    int* parentTid = va_arg(rest, int*);
    void* tls = va_arg(rest, void*);
    int* childTid = va_arg(rest, int*);
    va_end(rest);

    constexpr int kVforkLike = CLONE_VM | CLONE_VFORK;
    constexpr int kUnderstood = kVforkLike | CLONE_PIDFD | 0xFF;  // the low byte: exit signal
    if ((flags & kVforkLike) == kVforkLike && (flags & ~kUnderstood) == 0) {
        const pid_t child = fork();
        if (child == 0) {
            _exit(function(argument));
        }
        if (child < 0) {
            return -1;
        }
        if (flags & CLONE_PIDFD) {
            const long descriptor = syscall(SYS_pidfd_open, child, 0);
            if (descriptor < 0) {
                return -1;
            }
            *parentTid = static_cast<int>(descriptor);
        }
        return child;
    }
    using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
    static const auto next = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    if (next == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    return next(function, stack, flags, argument, parentTid, tls, childTid);
}
