// SPDX-License-Identifier: MIT
// Where a sound name leads.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "build_settings.h"
#include "platform/sound_file_lookup.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Tests the search itself and the list of folders it normally uses separately. FindSoundFile gets
// temporary folders passed in, so its results do not depend on what the machine has installed.
// SoundSearchFolders is compared with the running process and the build settings. In this table
// each case lays out folders a, b and c afresh, and their order in the vector is the order of
// preference.
TEST(SoundLookupTest, BareNameIsTakenFromTheFirstFolderThatHoldsIt) {
    const struct {
        const char* label;
        const char* holders;          // which of the folders a, b, c hold a file "x.wav"
        const char* dirsNamedLikeIt;  // which hold a folder "x.wav" instead
        char expected;                // the folder found, or '-' for none
    } cases[] = {
        {"in all three", "abc", "", 'a'},
        {"not in the first", "bc", "", 'b'},
        {"only in the last", "c", "", 'c'},
        {"in none", "", "", '-'},
        {"a folder of that name is passed over", "c", "a", 'c'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        std::vector<fs::path> folders;
        for (const char* folder : {"a", "b", "c"}) {
            // All three folders exist in every case, so a miss means the file is absent, not its
            // folder.
            folders.push_back(dir.Path() / folder);
            fs::create_directory(folders.back());
        }
        // The string is a list of one-letter folder names: "bc" writes b/x.wav and c/x.wav.
        for (const char* h = c.holders; *h != '\0'; ++h) {
            dir.Write(std::string(1, *h) + "/x.wav", "RIFF");
        }
        for (const char* d = c.dirsNamedLikeIt; *d != '\0'; ++d) {
            // Something called x.wav now exists here but is no regular file, so a lookup testing
            // only for existence would stop at a and miss the file in c.
            fs::create_directory(dir.Path() / std::string(1, *d) / "x.wav");
        }
        // No match is reported as an empty string, not as an error.
        const std::string expected =
            c.expected == '-' ? "" : (dir.Path() / std::string(1, c.expected) / "x.wav").string();
        EXPECT_EQ(FindSoundFile("x.wav", folders), expected);
    }
}

TEST(SoundLookupTest, NameWithAFolderIsUsedAsGiven) {
    TempDir dir;
    // The folder does hold x.wav, so a lookup that stripped the folder part and searched would
    // return a different path.
    dir.Write("x.wav", "RIFF");
    const std::vector<fs::path> folders = {dir.Path()};
    for (const char* name : {"sounds/x.wav", "./x.wav", "/no/such/x.wav", "../x.wav"}) {
        // /no/such/x.wav comes back unchanged too: for such names the lookup does not check that
        // the file exists.
        EXPECT_EQ(FindSoundFile(name, folders), name);
    }
    EXPECT_EQ(FindSoundFile("", folders), "");
}

TEST(SoundLookupTest, FoldersAreWorkingDirectoryProgramFolderThenDataFolders) {
    const std::vector<fs::path> folders = SoundSearchFolders();
    // Fatal on a mismatch, because the lines below index up to 3.
    ASSERT_EQ(folders.size(), 4u);
    EXPECT_EQ(folders[0], fs::current_path());
    // Compares the folders themselves, not their spelling, so a symbolic link in either path does
    // no harm.
    EXPECT_TRUE(fs::equivalent(folders[1], TOLVANE_TEST_PROGRAM_DIR));
    // The data folder beside an installed bin folder, wherever the install went.
    EXPECT_EQ(folders[2], (folders[1] / TOLVANE_DATA_DIR_FROM_BIN).lexically_normal());
    // A comparison of paths only, so the data folder need not be installed for the test to pass.
    EXPECT_EQ(folders[3], fs::path(TOLVANE_DATA_DIR));
}

}  // namespace
