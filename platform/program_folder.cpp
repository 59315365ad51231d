// SPDX-License-Identifier: MIT
#include "platform/program_folder.h"

#include <system_error>

// Resolves the link Linux keeps at /proc/self/exe and drops the file name from its target.
std::filesystem::path ProgramFolder() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return {};
    }
    return program.parent_path();
}
