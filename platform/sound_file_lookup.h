// SPDX-License-Identifier: MIT
// Where the file of the alert sound is found.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The folders a bare sound name is looked up in, in order: the working
// directory, the program's own folder, the installed data folder. A folder
// that cannot be determined is left out.
std::vector<std::filesystem::path> SoundSearchFolders();

// The path to open for a sound name. A name with a folder in it is used as
// given; a bare name becomes the path of the first regular file of that name
// in the folders. Empty when the name is empty or no folder holds it.
std::string FindSoundFile(const std::string& name,
                          const std::vector<std::filesystem::path>& folders);
