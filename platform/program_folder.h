// SPDX-License-Identifier: MIT
// Where the running program's own file lies.
#pragma once

#include <filesystem>

#include "platform/core_api.h"

// The folder of the running program, or an empty path when it cannot be
// told.
TOLVANE_CORE_API std::filesystem::path ProgramFolder();
