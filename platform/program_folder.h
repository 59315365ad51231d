// SPDX-License-Identifier: MIT
// Where the running program's own file lies.
#pragma once

#include <filesystem>

// The folder of the running program, or an empty path when it cannot be
// told.
std::filesystem::path ProgramFolder();
