// SPDX-License-Identifier: MIT
// The user's private files: folders walked without following links and
// closed only where they are the user's own, files written whole, files
// read up to a bound.
#include "platform/private_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "tests/support/as_nobody.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// These tests build small folder trees in a temporary directory and check what the private-file
// calls leave on disk as well as what they return. The folder tests hand OpenPrivateFolder a path
// and the number of trailing levels that count as the program's own, then compare modes. The file
// test writes through a folder descriptor, and its later reads rely on the ten bytes written
// first. ModeOf uses lstat, so a link in last place would show its own mode and not its target's.
mode_t ModeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// What the walk makes of the program's own levels, "state/tolvane/store",
// with the levels above it the user's choice of place.
TEST(PrivateFolderTest, OwnLevelsAreMadeOrTakenOnlyWhenTheUsersOwnAndNeverThroughALink) {
    struct Case {
        // Names the case in a failure, through SCOPED_TRACE.
        const char* what;
        // Prepares the place below root; returns what must be left alone.
        std::function<fs::path(const fs::path& root)> prepare;
        // With opens true, both own levels must end as 0700; with it false, the reason must start
        // with the root and end with the text in problem.
        bool opens;
        const char* problem;      // the end of the reason when it does not
        bool asRootOnly = false;  // needs a folder of another user's
    };
    // The mode is set by hand because create_directories is subject to the umask. A walk that
    // wrongly closed this folder would turn 0755 into 0700, which the later mode check notices.
    const auto elsewhere = [](const fs::path& root) {
        fs::create_directories(root / "elsewhere");
        ::chmod((root / "elsewhere").c_str(), 0755);
        return root / "elsewhere";
    };
    const Case cases[] = {
        {"nothing there yet: all made", [](const fs::path&) { return fs::path(); }, true, ""},
        {"an own level open to others is closed",
         [](const fs::path& root) {
             fs::create_directories(root / "state/tolvane");
             ::chmod((root / "state/tolvane").c_str(), 0755);
             return fs::path();
         },
         true, ""},
        {"the user's place itself may be a link",
         [&](const fs::path& root) {
             // Only the last two levels are the program's own, so "state" may be a link. The own
             // levels are then made inside "elsewhere", which is why no path is returned to be
             // left alone.
             fs::create_symlink(elsewhere(root), root / "state");
             return fs::path();
         },
         true, ""},
        {"an own level that links to a folder of root's",
         [&](const fs::path& root) {
             fs::create_directories(root / "state");
             // Following this link would make "store" inside "elsewhere", so that folder is
             // returned to be checked for it.
             fs::create_directory_symlink(elsewhere(root), root / "state/tolvane");
             return root / "elsewhere";
         },
         false, "state/tolvane: a symbolic link, which is not followed"},
        {"the level below it links to a folder elsewhere",
         [&](const fs::path& root) {
             fs::create_directories(root / "state/tolvane");
             // Here the last level is the link. Following it would make nothing new, but closing
             // the folder would change its mode, and the mode comparison catches that.
             fs::create_directory_symlink(elsewhere(root), root / "state/tolvane/store");
             return root / "elsewhere";
         },
         false, "state/tolvane/store: a symbolic link, which is not followed"},
        {"an own level of another user's",
         [](const fs::path& root) {
             fs::create_directories(root / "state/tolvane");
             ::chmod((root / "state/tolvane").c_str(), 0755);
             EXPECT_EQ(
                 ::chown((root / "state/tolvane").c_str(), UnprivilegedUid(), UnprivilegedGid()),
                 0);
             // The case runs as root, which could enter and change this folder anyway, so the
             // refusal has to come from looking at the owner.
             return root / "state/tolvane";
         },
         false, "state/tolvane: the folder belongs to another user", true},
        {"a file in an own level's place",
         [](const fs::path& root) {
             fs::create_directories(root / "state");
             std::ofstream((root / "state/tolvane").string()) << "not a folder";
             return fs::path();
         },
         false, "state/tolvane: not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Giving a folder to another user needs root, so other users skip the case before a
        // directory is made for it.
        if (c.asRootOnly && ::geteuid() != 0) {
            continue;
        }
        TempDir dir;
        const fs::path root = dir.Path();
        const fs::path untouched = c.prepare(root);
        // The mode is taken after prepare and before the call. The 0 for an empty path is a filler
        // that is not compared.
        const mode_t untouchedMode = untouched.empty() ? 0 : ModeOf(untouched);
        // With no umask in force, the 0700 found later must come from the modes the call sets. A
        // umask of 077 would hide a folder asked for with wider rights.
        const mode_t old = ::umask(0);
        std::string problem;
        const CFileDescriptor folder =
            OpenPrivateFolder((root / "state/tolvane/store").string(), 2, problem);
        ::umask(old);
        EXPECT_EQ(static_cast<bool>(folder), c.opens) << problem;
        if (c.opens) {
            EXPECT_EQ(ModeOf(fs::canonical(root / "state/tolvane")), 0700u);
            EXPECT_EQ(ModeOf(fs::canonical(root / "state/tolvane/store")), 0700u);
            struct stat opened {};
            struct stat there {};
            ASSERT_EQ(::fstat(folder.Get(), &opened), 0);
            ASSERT_EQ(::stat((root / "state/tolvane/store").c_str(), &there), 0);
            // The same inode shows that the descriptor stands for the folder now at the path, not
            // for one of its parents.
            EXPECT_EQ(opened.st_ino, there.st_ino);
        } else {
            // The reason is the full path of the level that stopped the walk, a colon and the
            // cause: for a root of /tmp/x, "/tmp/x/state/tolvane: not a folder".
            EXPECT_TRUE(problem.ends_with(c.problem)) << problem;
            EXPECT_TRUE(problem.starts_with(root.string())) << problem;
        }
        if (!untouched.empty()) {
            EXPECT_EQ(ModeOf(untouched), untouchedMode) << "left as it was";
            EXPECT_FALSE(fs::exists(untouched / "store")) << "nothing made in it";
        }
    }
}

TEST(PrivateFolderTest, ALevelMadeAboveTheOwnOnesIsPrivateAndAnExistingOneIsLeftAlone) {
    TempDir dir;
    fs::create_directory(dir.Path() / "kept");
    ::chmod((dir.Path() / "kept").c_str(), 0755);
    const mode_t old = ::umask(0);
    std::string problem;
    // The count is 1, so just "own" is the program's. "kept" and "made" both lie above it: the
    // first exists and keeps 0755, the second is created and gets 0700.
    EXPECT_TRUE(OpenPrivateFolder((dir.Path() / "kept/made/own").string(), 1, problem)) << problem;
    ::umask(old);
    EXPECT_EQ(ModeOf(dir.Path() / "kept"), 0755u);
    EXPECT_EQ(ModeOf(dir.Path() / "kept/made"), 0700u);
}

TEST(PrivateFilesTest, AFileIsWrittenWholeWithItsModeAndReadUpToABound) {
    TempDir dir;
    const CFileDescriptor folder(::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY));
    ASSERT_TRUE(folder);
    // A write that was killed left its file behind: the next one empties it.
    dir.Write("incoming", "half of an earlier text, longer than the new one");
    ::chmod((dir.Path() / "incoming").c_str(), 0644);
    // The text goes to "incoming" first and ends up under "kept". The leftover is longer and has
    // mode 0644, so both its old tail and its old mode must go.
    ASSERT_TRUE(WriteFileWhole(folder.Get(), "incoming", "kept", "0123456789", 0600, false));
    EXPECT_FALSE(fs::exists(dir.Path() / "incoming"));
    EXPECT_EQ(ModeOf(dir.Path() / "kept"), 0600u);

    struct Case {
        const char* name;
        // The bound is inclusive: ten bytes pass with a bound of 10 and are TooLarge with 9. The
        // first case also proves that no tail of the leftover survived, since that would exceed
        // ten bytes.
        std::uint64_t bound;
        FileReadResult result;
        bool noFollow;
    };
    fs::create_symlink(dir.Path() / "kept", dir.Path() / "link");
    // A plain blocking open of a pipe for reading waits until a writer comes. Nobody writes here,
    // so the read must fail without waiting or the test would hang.
    ASSERT_EQ(::mkfifo((dir.Path() / "pipe").c_str(), 0600), 0);
    const Case cases[] = {
        {"kept", 10, FileReadResult::Read, false},    {"kept", 9, FileReadResult::TooLarge, false},
        {"gone", 10, FileReadResult::Missing, false}, {"pipe", 10, FileReadResult::Failed, false},
        {"link", 10, FileReadResult::Read, false},    {"link", 10, FileReadResult::Failed, true},
    };
    for (const Case& c : cases) {
        std::string bytes;
        EXPECT_EQ(ReadFileBounded(folder.Get(), c.name, bytes, c.bound, c.noFollow), c.result)
            << c.name << " within " << c.bound;
        // Text is handed out only on Read; a file over the bound does not yield its first part.
        EXPECT_EQ(bytes, c.result == FileReadResult::Read ? "0123456789" : "") << c.name;
    }

    // A file that grows after its size was looked at is still read only up
    // to the bound.
    const CFileDescriptor growing(::open((dir.Path() / "kept").c_str(), O_RDWR | O_APPEND));
    ASSERT_TRUE(growing);
    // O_APPEND puts these 24 bytes after the ten already there, which makes 34, well over the
    // bound of 12.
    ASSERT_TRUE(WriteAll(growing.Get(), "and more that came later"));
    // The write left the offset at the end of the file. Without going back, the read would find
    // nothing and the bound would not be tested.
    ASSERT_EQ(::lseek(growing.Get(), 0, SEEK_SET), 0);
    std::string bytes;
    EXPECT_EQ(ReadAllBounded(growing.Get(), bytes, 12), FileReadResult::TooLarge);
    EXPECT_TRUE(bytes.empty());
}

}  // namespace
