// SPDX-License-Identifier: MIT
// Saving the settings file: atomic replacement, kept permissions, and clean
// failures that leave the old file as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/profile_file.h"
#include "tests/support/as_nobody.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

const std::string kOldFile = "[Settings]\r\nUseSound=1\r\n";

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Names in the folder other than the settings file: temporary files must not
// be left behind.
std::vector<std::string> StrayFiles(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (entry.path().filename() != "Tolvane.ini") {
            names.push_back(entry.path().filename().string());
        }
    }
    return names;
}

TEST(ProfileSaveTest, KeepsThePermissionBitsAndLeavesNoTemporaryFile) {
    TempDir dir;
    const std::string path = dir.Write("Tolvane.ini", kOldFile);
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(WriteProfileText("Settings", "UseSound", "0", path.c_str()));
    EXPECT_EQ(ModeOf(path), 0640u);
    EXPECT_EQ(TempDir::Read(path), "[Settings]\r\nUseSound=0\r\n");
    EXPECT_TRUE(StrayFiles(dir.Path()).empty());

    const mode_t mask = umask(0);
    umask(mask);
    const std::string fresh = dir.File("fresh.ini");
    ASSERT_TRUE(WriteProfileText("S", "k", "v", fresh.c_str()));
    EXPECT_EQ(ModeOf(fresh), 0666u & ~mask);
}

TEST(ProfileSaveTest, WritesThroughASymbolicLink) {
    TempDir dir;
    fs::create_directory(dir.Path() / "real");
    const std::string target = dir.Write("real/Tolvane.ini", kOldFile);
    const fs::path link = dir.Path() / "Tolvane.ini";
    fs::create_symlink("real/Tolvane.ini", link);
    ASSERT_TRUE(WriteProfileText("Settings", "UseSound", "0", link.c_str()));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(TempDir::Read(target), "[Settings]\r\nUseSound=0\r\n");
}

TEST(ProfileSaveTest, FailsCleanlyAndKeepsTheOldFile) {
    struct Case {
        const char* name;
        std::string (*prepare)(const TempDir& dir);  // returns the settings path
    } cases[] = {
        {"read-only file",
         [](const TempDir& d) {
             const std::string path = d.Write("Tolvane.ini", kOldFile);
             chmod(path.c_str(), 0444);
             return path;
         }},
        {"read-only folder, no file yet",
         [](const TempDir& d) {
             chmod(d.Path().c_str(), 0555);
             return d.File("Tolvane.ini");
         }},
        {"read-only file in a read-only folder",
         [](const TempDir& d) {
             const std::string path = d.Write("Tolvane.ini", kOldFile);
             chmod(path.c_str(), 0444);
             chmod(d.Path().c_str(), 0555);
             return path;
         }},
        {"folder in its place",
         [](const TempDir& d) {
             fs::create_directory(d.Path() / "Tolvane.ini");
             return d.File("Tolvane.ini");
         }},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = c.prepare(dir);
        const std::string before = TempDir::Read(path);

        CProfileFile file(path);
        file.SetText("Settings", "UseSound", "0");
        EXPECT_FALSE(file.Save()) << c.name;
        EXPECT_FALSE(WriteProfileText("Settings", "UseSound", "0", path.c_str())) << c.name;
        EXPECT_EQ(TempDir::Read(path), before) << c.name;
        EXPECT_EQ(fs::exists(path), !before.empty() || fs::is_directory(path)) << c.name;
        EXPECT_EQ(fs::is_directory(path), std::string(c.name) == "folder in its place");
        chmod(dir.Path().c_str(), 0700);
        EXPECT_TRUE(StrayFiles(dir.Path()).empty()) << c.name;
    }
}

TEST(ProfileSaveTest, AVanishedFolderFailsTheSave) {
    TempDir dir;
    fs::create_directory(dir.Path() / "gone");
    const std::string path = dir.Write("gone/Tolvane.ini", kOldFile);
    CProfileFile file(path);
    file.SetText("Settings", "UseSound", "0");
    fs::remove_all(dir.Path() / "gone");
    EXPECT_FALSE(file.Save());
    EXPECT_FALSE(fs::exists(dir.Path() / "gone"));
}

// A writer killed at any moment leaves the old or the new file, never a
// truncated or mixed one. The values are large so that a write takes long
// enough to be cut in the middle.
TEST(ProfileSaveTest, AKilledWriterLeavesAWholeFile) {
    const std::string big(1 << 21, 'p');
    auto fileWith = [&](const char* value) {
        return "[S]\nv=" + std::string(value) + "\npad=" + big + "\n";
    };
    TempDir dir;
    const std::string path = dir.Write("Tolvane.ini", fileWith("0"));
    std::mt19937 random(12345);
    for (int round = 0; round < 20; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0;; ++i) {
                WriteProfileText("S", "v", (i % 2 == 0) ? "1" : "2", path.c_str());
            }
        }
        // The delay only spreads the kill over the writer's steps.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        const std::string now = TempDir::Read(path);
        EXPECT_TRUE(now == fileWith("0") || now == fileWith("1") || now == fileWith("2"))
            << "round " << round << ": " << now.size() << " bytes";
    }
    // The copies the killed writers left are removed by the next save.
    ASSERT_TRUE(WriteProfileText("S", "v", "3", path.c_str()));
    EXPECT_EQ(TempDir::Read(path), fileWith("3"));
    EXPECT_EQ(StrayFiles(dir.Path()), std::vector<std::string>{});
}

struct stat StatOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info;
}

// Saves one changed value through a batch, as the program does.
bool SaveChange(const std::string& path, const char* value) {
    CProfileFile file(path);
    file.SetText("Settings", "UseSound", value);
    return file.Save();
}

// Where the folder cannot take a new file but the file itself is writable,
// the file is written in place: same inode, nothing left beside it.
TEST(ProfileSaveTest, AWritableFileInAReadOnlyFolderIsWrittenInPlace) {
    {
        SCOPED_TRACE("folder without write permission bits");
        TempDir dir;
        const std::string path = dir.Write(
            "Tolvane.ini", "[Settings]\r\nUseSound=1234567\r\n" + std::string(500, ';') + "\n");
        const ino_t inode = StatOf(path).st_ino;
        ASSERT_EQ(chmod(dir.Path().c_str(), 0555), 0);
        EXPECT_TRUE(SaveChange(path, "0"));
        chmod(dir.Path().c_str(), 0700);
        // The new content is shorter: the old tail is cut away.
        EXPECT_EQ(TempDir::Read(path),
                  "[Settings]\r\nUseSound=0\r\n" + std::string(500, ';') + "\n");
        EXPECT_EQ(StatOf(path).st_ino, inode);  // not replaced
        EXPECT_TRUE(StrayFiles(dir.Path()).empty());
    }
    {
        SCOPED_TRACE("a user's own file in a folder the user may not write");
        TempDir dir;
        OpenToEveryone(dir.Path());
        const std::string path = dir.Write("Tolvane.ini", "[Settings]\r\nUseSound=1234567\r\n");
        ASSERT_EQ(chown(path.c_str(), UnprivilegedUid(), UnprivilegedGid()), 0);
        const ChildRun run = RunAsNobody([&] { return SaveChange(path, "0") ? 0 : 1; });
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(TempDir::Read(path), "[Settings]\r\nUseSound=0\r\n");
        EXPECT_EQ(StatOf(path).st_uid, UnprivilegedUid());
    }
}

// A save made as the superuser in a user's folder (a check run with sudo)
// must leave the file the user's, or the user's next run cannot read it.
// Where the owner cannot be kept, nothing is replaced.
TEST(ProfileSaveTest, TheFileKeepsItsOwnerGroupAndMode) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "giving a file to another user needs the superuser";
    }
    TempDir dir;
    OpenToEveryone(dir.Path());
    const std::string path = dir.Write("Tolvane.ini", kOldFile);
    ASSERT_EQ(chown(path.c_str(), UnprivilegedUid(), UnprivilegedGid()), 0);
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(SaveChange(path, "0"));
    EXPECT_EQ(TempDir::Read(path), "[Settings]\r\nUseSound=0\r\n");
    EXPECT_EQ(StatOf(path).st_uid, UnprivilegedUid());
    EXPECT_EQ(StatOf(path).st_gid, UnprivilegedGid());
    EXPECT_EQ(ModeOf(path), 0640u);

    // The other way round: a user who may write the superuser's file and
    // its folder cannot make the new file the superuser's.
    ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);
    const std::string rootFile = dir.Write("root.ini", kOldFile);
    ASSERT_EQ(chmod(rootFile.c_str(), 0666), 0);
    const ino_t inode = StatOf(rootFile).st_ino;
    const ChildRun run = RunAsNobody([&] { return SaveChange(rootFile, "0") ? 0 : 1; });
    EXPECT_EQ(run.exitCode, 1) << "the save says it failed";
    EXPECT_EQ(TempDir::Read(rootFile), kOldFile);
    EXPECT_EQ(StatOf(rootFile).st_ino, inode);
    EXPECT_EQ(StatOf(rootFile).st_uid, 0u);
    EXPECT_TRUE(StrayFiles(dir.Path()) == std::vector<std::string>{"root.ini"});
}

TEST(ProfileSaveTest, ASaveThatChangesNothingWritesNothing) {
    TempDir dir;
    const std::string path = dir.Write("Tolvane.ini", kOldFile);
    const timespec longAgo[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), longAgo, 0), 0);
    const ino_t inode = StatOf(path).st_ino;

    EXPECT_TRUE(SaveChange(path, "1"));  // the value it already has
    EXPECT_TRUE(CProfileFile(path).Save());
    EXPECT_EQ(StatOf(path).st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(StatOf(path).st_ino, inode);

    EXPECT_TRUE(SaveChange(path, "0"));
    EXPECT_NE(StatOf(path).st_mtim.tv_sec, 1000000000);
}

// A save removes the temporary copies that killed saves of the same file
// left, and nothing else: not another program's files, not another file's
// copies, not a copy a running save may still be writing.
TEST(ProfileSaveTest, StaleTemporaryCopiesAreRemovedByTheNextSave) {
    const pid_t gone = fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) {
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(gone, &status, 0), gone);
    const std::string dead = std::to_string(gone);
    const std::string alive = std::to_string(getppid());

    TempDir dir;
    const std::string path = dir.Write("Tolvane.ini", kOldFile);
    struct Copy {
        std::string name;
        bool old;  // untouched for two hours
        bool removed;
    };
    const std::vector<Copy> copies = {
        {".Tolvane.ini.tmp-" + dead + "-0", false, true},    // its writer is gone
        {".Tolvane.ini.tmp-" + alive + "-3", true, true},    // nobody touched it for long
        {".Tolvane.ini.tmp-" + alive + "-4", false, false},  // a save may be writing it
        {".Tolvane.ini.tmp-" + std::to_string(getpid()) + "-9", false, false},
        {".Other.ini.tmp-" + dead + "-0", true, false},
        {"Tolvane.ini.tmp-" + dead + "-0", true, false},
        {".Tolvane.ini.tmp-" + dead, true, false},
        {".Tolvane.ini.tmp-x" + dead + "-0", true, false},
        {".Tolvane.ini.tmp-" + dead + "-0.bak", true, false},
    };
    for (const Copy& copy : copies) {
        const std::string file = dir.Write(copy.name, "half a save");
        if (copy.old) {
            const timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) - 2 * 60 * 60, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
        }
    }
    // The folder of such a copy is not a file to remove either.
    fs::create_directory(dir.Path() / (".Tolvane.ini.tmp-" + dead + "-7"));

    EXPECT_TRUE(CProfileFile(path).Save());  // nothing to change: the litter goes still
    for (const Copy& copy : copies) {
        EXPECT_EQ(fs::exists(dir.Path() / copy.name), !copy.removed) << copy.name;
    }
    EXPECT_TRUE(fs::is_directory(dir.Path() / (".Tolvane.ini.tmp-" + dead + "-7")));
}

}  // namespace
