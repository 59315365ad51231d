// SPDX-License-Identifier: MIT
// A process group of its own for the processes one test starts (an X
// server, a window manager, the program under test and whatever they start
// in turn), killed by its id when the object goes, whether the test passed
// or failed. Owners stop their processes gently first; the group's end
// catches what is left (a process they did not start themselves).
//
// A test program that does not get as far as its destructors (a crash, a
// sanitizer's abort, a kill by the test runner's timeout) must not leave
// the group running either: the group's leader is a guardian process that
// does nothing but wait on a pipe only the test program holds. The pipe
// closes whenever the test program ends, however it ends, and the guardian
// then ends the whole group: SIGTERM, and SIGKILL half a second later.
//
//     ProcessGroup group;
//     process.setChildProcessModifier([id = group.Id()] { ProcessGroup::Join(id); });
//     // or, in a child of one's own fork(), before exec:
//     ProcessGroup::Join(group.Id());
#pragma once

#include <sys/types.h>

class ProcessGroup {
public:
    ProcessGroup();
    // Kills every process still in the group.
    ~ProcessGroup();
    ProcessGroup(const ProcessGroup&) = delete;
    ProcessGroup& operator=(const ProcessGroup&) = delete;

    // The group's id; -1 when it could not be made (then Join does nothing).
    pid_t Id() const { return m_leader; }
    // Moves the calling process into the group. Async-signal-safe: for a
    // child between fork and exec.
    static void Join(pid_t id);

private:
    pid_t m_leader = -1;  // the guardian
    int m_lifeline = -1;  // the pipe's write end, held by the test program only
};
