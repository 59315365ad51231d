// SPDX-License-Identifier: MIT
// The lock never fails open: for every shape the lock's path or the settings
// file can take, a second run on the folder is either kept out while the
// first holds the lock, or both are refused with a reason.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/settings_lock.h"
#include "tests/platform/lock/lock_held_by_child.h"
#include "tests/support/as_nobody.h"
#include "tests/support/temp_dir.h"

namespace {

int NoFlock(int /*fd*/, int /*operation*/) {
    errno = ENOLCK;  // as on a file system without flock
    return -1;
}

// flock fails for every lock taken while it lives.
struct WithoutFlock {
    WithoutFlock() { SetSettingsLockCall(NoFlock); }
    ~WithoutFlock() { SetSettingsLockCall(nullptr); }
};

enum class Expect { Excludes, Refuses };

struct Shape {
    const char* what;
    // Gives the folder its shape; returns the folder a second run uses.
    std::function<std::string(const TempDir& dir)> make;
    bool withoutFlock;
    Expect expect;
};

std::string Folder(const TempDir& dir) {
    return dir.File("settings");
}

TEST(LockShapesTest, EachShapeExcludesTheOtherRunOrRefuses) {
    const Shape shapes[] = {
        {"plain folder", [](const TempDir& d) { return Folder(d); }, false, Expect::Excludes},
        {"directory at the lock's path",
         [](const TempDir& d) {
             std::filesystem::create_directory(Folder(d) + "/.Tolvane.ini.lock");
             return Folder(d);
         },
         false, Expect::Refuses},
        {"symbolic link at the lock's path",
         [](const TempDir& d) {
             std::filesystem::create_symlink(d.File("elsewhere"), Folder(d) + "/.Tolvane.ini.lock");
             return Folder(d);
         },
         false, Expect::Refuses},
        {"FIFO at the lock's path",
         [](const TempDir& d) {
             EXPECT_EQ(::mkfifo((Folder(d) + "/.Tolvane.ini.lock").c_str(), 0600), 0);
             return Folder(d);
         },
         false, Expect::Refuses},
        // The file really written is in another folder: a run there is kept
        // out too, and the lock lies beside that file.
        {"Tolvane.ini linked into another folder",
         [](const TempDir& d) {
             std::filesystem::create_directory(d.File("target"));
             d.Write("target/Tolvane.ini", "[Settings]\r\n");
             std::filesystem::create_symlink(d.File("target/Tolvane.ini"),
                                             Folder(d) + "/Tolvane.ini");
             return d.File("target");
         },
         false, Expect::Excludes},
        {"flock not supported", [](const TempDir& d) { return Folder(d); }, true, Expect::Excludes},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.what);
        TempDir dir;
        std::filesystem::create_directory(Folder(dir));
        const std::string secondFolder = shape.make(dir);
        std::optional<WithoutFlock> noFlock;
        if (shape.withoutFlock) {
            noFlock.emplace();
        }
        CSettingsLock first;
        CSettingsLock second;
        const bool taken = first.TryTake(Folder(dir), WindowHolderText("/run/w.sock"));
        EXPECT_FALSE(first.Unavailable());
        if (shape.expect == Expect::Refuses) {
            EXPECT_FALSE(taken);
            EXPECT_TRUE(first.Refused());
            EXPECT_NE(first.Problem().find(".Tolvane.ini.lock"), std::string::npos)
                << first.Problem();
            EXPECT_FALSE(TakeWithin(second, secondFolder, CheckHolderText(), std::chrono::hours(1)))
                << "refused at once, not waited for";
            continue;
        }
        ASSERT_TRUE(taken) << first.Problem();
        EXPECT_FALSE(second.TryTake(secondFolder, CheckHolderText()));
        EXPECT_FALSE(second.Unavailable());
        EXPECT_FALSE(second.Refused());
        EXPECT_EQ(second.Holder(), LockHolder::Window);
        EXPECT_EQ(second.RaiseSocket(), "/run/w.sock");
        first.Release();
        EXPECT_TRUE(second.TryTake(secondFolder, CheckHolderText()));
    }
}

// Without flock, the lock file names its holder; it is free once that
// process has gone, however it went, and not before.
TEST(LockShapesTest, WithoutFlockAKilledHoldersFileIsFreeOnlyOnceItIsGone) {
    TempDir dir;
    const std::string folder = dir.Path().string();
    WithoutFlock noFlock;
    LockHeldByChild holder(folder, CheckHolderText());
    ASSERT_EQ(holder.Taken(), 'y');

    CSettingsLock lock;
    EXPECT_FALSE(lock.TryTake(folder, CheckHolderText()));
    EXPECT_EQ(lock.Holder(), LockHolder::Check);
    ASSERT_TRUE(holder.Kill());
    EXPECT_TRUE(std::filesystem::exists(CSettingsLock::LockPath(folder))) << "left behind";
    EXPECT_TRUE(lock.TryTake(folder, CheckHolderText()));
    lock.Release();
    EXPECT_FALSE(std::filesystem::exists(CSettingsLock::LockPath(folder)));
}

// This process's start time as the lock file names it (field 22 of its
// /proc stat line).
std::string OwnStartTime() {
    const std::string stat = TempDir::Read("/proc/self/stat");
    std::size_t at = stat.rfind(')') + 2;
    for (int field = 3; field < 22; ++field) {
        at = stat.find(' ', at) + 1;
    }
    return stat.substr(at, stat.find(' ', at) - at);
}

void MakeOld(const std::string& path) {
    const auto old = std::filesystem::last_write_time(path) - std::chrono::minutes(1);
    std::filesystem::last_write_time(path, old);
}

// Without flock, a lock file that is there is judged by what it names: a
// live holder keeps it (the same process id with another start time is not
// that holder), and one that names nobody is being written while it is
// young, and is stale once it is a few seconds old.
TEST(LockShapesTest, WithoutFlockALockFileIsJudgedByTheHolderItNames) {
    const std::string pid = std::to_string(::getpid());
    const std::string start = OwnStartTime();
    const std::string otherStart = std::to_string(std::stoull(start) + 1);
    struct Case {
        const char* what;
        std::string text;
        bool old;
        bool taken;
    };
    const Case cases[] = {
        {"empty, just made", "", false, false},
        {"empty, a minute old", "", true, true},
        {"garbage, just made", "\x01\x02 not ours", false, false},
        {"garbage, a minute old", "\x01\x02 not ours", true, true},
        {"a running holder, however old", "pid " + pid + " " + start + "\ncheck\n", true, false},
        {"its process id, another start time", "pid " + pid + " " + otherStart + "\ncheck\n", true,
         true},
    };
    WithoutFlock noFlock;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string folder = dir.Path().string();
        const std::string path = dir.Write(".Tolvane.ini.lock", c.text);
        if (c.old) {
            MakeOld(path);
        }
        CSettingsLock lock;
        EXPECT_EQ(lock.TryTake(folder, CheckHolderText()), c.taken);
        EXPECT_FALSE(lock.Refused()) << lock.Problem();
        if (!c.taken) {
            EXPECT_EQ(TempDir::Read(path), c.text) << "left as it was";
        }
        EXPECT_FALSE(std::filesystem::exists(path + ".break"));
    }
}

// Without flock, what a start removes or lets go is only ever the file it
// judged: a newer lock file that another start made meanwhile stays, and
// so does one that took the place of a holder's own.
std::string g_swapPath;
ino_t g_madeMeanwhile = 0;
int SwapInANewLockFile(int /*fd*/, int /*operation*/) {
    if (g_madeMeanwhile == 0) {
        // Another start, between this one's open and its judgement: the
        // stale file goes, and its own new, not yet written file stands.
        ::unlink(g_swapPath.c_str());
        const int made = ::open(g_swapPath.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        struct stat info {};
        ::fstat(made, &info);
        g_madeMeanwhile = info.st_ino;
        ::close(made);
    }
    errno = ENOLCK;
    return -1;
}

TEST(LockShapesTest, WithoutFlockOnlyTheFileJudgedIsEverRemoved) {
    TempDir dir;
    const std::string folder = dir.Path().string();
    g_swapPath = dir.Write(".Tolvane.ini.lock", "pid 999999999 1\ncheck\n");
    MakeOld(g_swapPath);
    g_madeMeanwhile = 0;
    SetSettingsLockCall(SwapInANewLockFile);
    CSettingsLock third;
    EXPECT_FALSE(third.TryTake(folder, CheckHolderText())) << "the newer file is held";
    SetSettingsLockCall(nullptr);
    struct stat info {};
    ASSERT_EQ(::lstat(g_swapPath.c_str(), &info), 0) << "the other start's lock file is gone";
    EXPECT_EQ(info.st_ino, g_madeMeanwhile);

    // A holder whose file was replaced lets go of nothing but its own.
    std::filesystem::remove(g_swapPath);
    WithoutFlock noFlock;
    CSettingsLock holder;
    ASSERT_TRUE(holder.TryTake(folder, CheckHolderText()));
    std::filesystem::remove(g_swapPath);
    const std::string other = "pid " + std::to_string(::getpid()) + " " + OwnStartTime() + "\n";
    dir.Write(".Tolvane.ini.lock", other);
    holder.Release();
    EXPECT_EQ(TempDir::Read(g_swapPath), other);
}

// No flock, and a folder without write rights for a lock file of the other
// kind: no lock of either kind, so the run is refused.
TEST(LockShapesTest, NoLockOfEitherKindIsRefused) {
    TempDir dir;
    OpenToEveryone(dir.Path());
    const std::string ini = dir.Write("Tolvane.ini", "[Settings]\r\n");
    std::filesystem::permissions(ini, std::filesystem::perms::all);
    std::filesystem::permissions(
        dir.Path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                        std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                        std::filesystem::perms::others_exec);
    const std::string folder = dir.Path().string();
    const ChildRun run = RunAsNobody([&] {
        SetSettingsLockCall(NoFlock);
        CSettingsLock lock;
        if (lock.TryTake(folder, CheckHolderText())) {
            return 10;
        }
        if (lock.Unavailable() || !lock.Refused()) {
            return 20;
        }
        return lock.Problem().find("Tolvane.ini") != std::string::npos ? 0 : 30;
    });
    EXPECT_EQ(run.exitCode, 0) << run.output;
}

}  // namespace
