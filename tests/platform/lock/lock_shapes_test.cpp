// SPDX-License-Identifier: MIT
// The lock never fails open: for every shape the lock's path or the settings
// file can take, a second run on the folder is either kept out while the
// first holds the lock, or both are refused with a reason.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>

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
