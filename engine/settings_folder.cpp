// SPDX-License-Identifier: MIT
#include "engine/settings_folder.h"

#include <utility>

namespace {

// Keeps one folder string, constructed empty on first use, which the setter replaces and the
// getter exposes by reference.
std::string& ChosenFolder() {
    static std::string folder;
    return folder;
}

}  // namespace

void SetSettingsFolder(std::string folder) {
    ChosenFolder() = std::move(folder);
}

const std::string& SettingsFolder() {
    return ChosenFolder();
}
