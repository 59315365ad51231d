// SPDX-License-Identifier: MIT
// The built program run as a user's shell would run it, in a folder of the
// test's own.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct ProgramRun {
    int exitCode = -1;  // -1 when it did not end by itself
    std::string out;
    std::string err;
};

// Runs the program with arguments in folder, without DISPLAY or
// WAYLAND_DISPLAY, with a PATH that names only folder (which holds no
// program) and with the variables of extra added. An alarm ends the child
// should it ever hang, so the wait is bounded.
ProgramRun RunTolvane(const std::filesystem::path& folder, std::vector<std::string> arguments,
                      std::vector<std::string> extra = {});
