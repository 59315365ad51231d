// SPDX-License-Identifier: MIT
#include "platform/sound_file_lookup.h"

#include <system_error>

#include "build_settings.h"
#include "platform/program_folder.h"

// Resolves a sound name in two steps: one function builds an ordered folder list, the other probes
// whatever list it is given, so earlier folders win.
std::vector<std::filesystem::path> SoundSearchFolders() {
    std::vector<std::filesystem::path> folders;
    std::error_code error;
    const std::filesystem::path workingDir = std::filesystem::current_path(error);
    if (!error) {
        folders.push_back(workingDir);
    }
    if (const std::filesystem::path program = ProgramFolder(); !program.empty()) {
        folders.push_back(program);
        // Folds any ".." by text alone, without touching the disk, so a folder that does not exist
        // is still listed.
        folders.push_back((program / TOLVANE_DATA_DIR_FROM_BIN).lexically_normal());
    }
    folders.emplace_back(TOLVANE_DATA_DIR);
    return folders;
}

std::string FindSoundFile(const std::string& name,
                          const std::vector<std::filesystem::path>& folders) {
    if (name.empty()) {
        return {};
    }
    // Returned unchecked, so a non-empty result does not prove the file exists; "./a.wav" skips
    // the folders too.
    if (name.find('/') != std::string::npos) {
        return name;
    }
    for (const std::filesystem::path& folder : folders) {
        const std::filesystem::path candidate = folder / name;
        std::error_code error;
        // With the error_code overload, a missing or unreadable folder counts as no match instead
        // of throwing, and the search goes on.
        if (std::filesystem::is_regular_file(candidate, error)) {
            return candidate.string();
        }
    }
    return {};
}
