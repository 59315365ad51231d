// SPDX-License-Identifier: MIT
// Saving the settings file: atomic replacement, kept permissions, and clean
// failures that leave the old file as it was.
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
        {"read-only folder",
         [](const TempDir& d) {
             const std::string path = d.Write("Tolvane.ini", kOldFile);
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
}

}  // namespace
