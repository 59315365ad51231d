// SPDX-License-Identifier: MIT
// Runs a test's subject as an unprivileged user. Tests run as the superuser
// in CI, and the superuser may read and write every file, so a test of what
// happens to a user without rights runs the subject in a child process that
// first drops to the user "nobody" (supplementary groups, group, then user).
// Run by anyone else the child keeps the caller's own, already unprivileged
// identity.
//
// The child's standard output and standard error are caught together. Files
// the subject must reach have to be reachable by "nobody" (see
// OpenToEveryone); the caller's working directory is kept.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct ChildRun {
    int exitCode = -1;   // -1 when the child was killed or could not drop its rights
    std::string output;  // standard output and standard error, in the order written
};

// The user and group ids the child runs as ("nobody" when this process is the
// superuser, else this process's own).
uid_t UnprivilegedUid();
gid_t UnprivilegedGid();

// Runs body in a forked child as that user; its return value is the child's
// exit status. The child of a process with threads makes no new threads
// safely, so body should stay on the calling thread.
ChildRun RunAsNobody(const std::function<int()>& body);

// Runs a program (argv[0] is its path) as that user, in the given folder.
ChildRun RunCommandAsNobody(const std::vector<std::string>& argv,
                            const std::filesystem::path& folder);

// Lets every user into folder and read what is in it (search and read bits
// on the folder itself).
void OpenToEveryone(const std::filesystem::path& folder);
