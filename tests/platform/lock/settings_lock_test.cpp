// SPDX-License-Identifier: MIT
// The settings folder's lock: one holder at a time, the holder told apart,
// nothing stale after the holder is killed, and the raise request answered
// by whatever listens on the socket the lock file names.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/settings_lock.h"
#include "tests/platform/lock/lock_held_by_child.h"
#include "tests/support/as_nobody.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

TEST(SettingsLockTest, OneHolderAtATimeAndTheOthersAreToldWhoHasIt) {
    TempDir dir;
    const std::string folder = dir.Path().string();
    CSettingsLock window;
    ASSERT_TRUE(window.TryTake(folder, WindowHolderText("/run/x/tolvane-1.sock")));

    CSettingsLock second;
    EXPECT_FALSE(second.TryTake(folder, CheckHolderText()));
    EXPECT_FALSE(second.Unavailable());
    EXPECT_EQ(second.Holder(), LockHolder::Window);
    EXPECT_EQ(second.RaiseSocket(), "/run/x/tolvane-1.sock");

    // The same folder under another name is the same lock.
    std::filesystem::create_directory_symlink(folder, dir.Path().string() + "-link");
    EXPECT_FALSE(second.TryTake(dir.Path().string() + "-link", CheckHolderText()));
    std::filesystem::remove(dir.Path().string() + "-link");

    window.Release();
    EXPECT_FALSE(std::filesystem::exists(CSettingsLock::LockPath(folder)))
        << "the holder leaves no file behind";
    ASSERT_TRUE(second.TryTake(folder, CheckHolderText()));
    CSettingsLock third;
    EXPECT_FALSE(third.TryTake(folder, WindowHolderText("s")));
    EXPECT_EQ(third.Holder(), LockHolder::Check);

    // Another folder is another lock.
    TempDir other;
    EXPECT_TRUE(third.TryTake(other.Path().string(), WindowHolderText("s")));
}

TEST(SettingsLockTest, AFolderWithoutRoomForTheLockIsNotLocked) {
    TempDir dir;
    CSettingsLock lock;
    EXPECT_FALSE(lock.TryTake(dir.File("missing"), CheckHolderText()));
    EXPECT_TRUE(lock.Unavailable());
}

TEST(SettingsLockTest, AKilledHolderLeavesNoStaleLock) {
    TempDir dir;
    const std::string folder = dir.Path().string();
    LockHeldByChild holder(folder, WindowHolderText("s"));
    ASSERT_EQ(holder.Taken(), 'y');

    CSettingsLock lock;
    EXPECT_FALSE(lock.TryTake(folder, CheckHolderText()));
    ASSERT_TRUE(holder.Kill());
    // Its file is still there, with its text; the lock is not.
    EXPECT_TRUE(std::filesystem::exists(CSettingsLock::LockPath(folder)));
    EXPECT_TRUE(lock.TryTake(folder, CheckHolderText()));
}

TEST(SettingsLockTest, TakeWithinWaitsForTheHolderToLetGo) {
    TempDir dir;
    const std::string folder = dir.Path().string();
    CSettingsLock first;
    ASSERT_TRUE(first.TryTake(folder, CheckHolderText()));
    CSettingsLock second;
    EXPECT_FALSE(TakeWithin(second, folder, CheckHolderText(), 0ms));
    // Given up as soon as stop says so, whatever the bound.
    EXPECT_FALSE(TakeWithin(second, folder, CheckHolderText(), 1h, [] { return true; }));

    std::thread release([&] { first.Release(); });
    EXPECT_TRUE(TakeWithin(second, folder, CheckHolderText(), 1h));
    release.join();
    EXPECT_TRUE(second.IsHeld());
}

TEST(SettingsLockTest, RaiseSocketsAreKeyedByFolderAndPrivate) {
    TempDir runtime;
    std::filesystem::permissions(runtime.Path(), std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    const std::string a = RaiseSocketPath("/home/a/one");
    EXPECT_EQ(a.rfind(runtime.Path().string() + "/", 0), 0u) << a;
    EXPECT_EQ(a, RaiseSocketPath("/home/a/one"));
    EXPECT_NE(a, RaiseSocketPath("/home/a/two"));
    // A runtime folder others may enter is not used.
    std::filesystem::permissions(runtime.Path(), std::filesystem::perms::all);
    EXPECT_NE(RaiseSocketPath("/home/a/one").rfind(runtime.Path().string() + "/", 0), 0u);
    unsetenv("XDG_RUNTIME_DIR");
}

// A stand-in for the window's end of the socket: answers one request.
TEST(SettingsLockTest, AskWindowToRaiseWantsTheAnswer) {
    TempDir dir;
    const std::string path = dir.File("raise.sock");
    EXPECT_FALSE(AskWindowToRaise(path, 1s)) << "nobody listens";

    for (const std::string& answer : {std::string(kRaiseAnswer), std::string("no\n")}) {
        const int server = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        unlink(path.c_str());
        ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(server, 1), 0);
        std::string request;
        std::thread window([&] {
            const int client = accept(server, nullptr, nullptr);
            char buffer[64];
            const ssize_t count = read(client, buffer, sizeof buffer);
            request.assign(buffer, count > 0 ? static_cast<size_t>(count) : 0);
            (void)!write(client, answer.data(), answer.size());
            close(client);
        });
        // The second round passes an activation token with the request.
        const std::string token = answer == kRaiseAnswer ? "" : "tok-1";
        EXPECT_EQ(AskWindowToRaise(path, 10s, token), answer == kRaiseAnswer);
        window.join();
        close(server);
        EXPECT_EQ(request, token.empty() ? std::string(kRaiseRequest) : "raise tok-1\n");
    }
}

// A window of an earlier version knows only "raise": it closes the
// connection on a request with a token, and is then asked plainly.
TEST(SettingsLockTest, AnEarlierWindowIsAskedWithoutTheToken) {
    TempDir dir;
    const std::string path = dir.File("raise.sock");
    const int server = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(server, 2), 0);
    std::vector<std::string> requests;
    std::thread window([&] {
        for (int i = 0; i < 2; ++i) {
            // A start that asks only once leaves the second wait empty.
            pollfd incoming{server, POLLIN, 0};
            if (poll(&incoming, 1, 10000) != 1) {
                break;
            }
            const int client = accept(server, nullptr, nullptr);
            char buffer[256];
            const ssize_t count = read(client, buffer, sizeof buffer);
            requests.emplace_back(buffer, count > 0 ? static_cast<size_t>(count) : 0);
            if (requests.back() == kRaiseRequest) {
                (void)!write(client, kRaiseAnswer, std::strlen(kRaiseAnswer));
            }
            close(client);
        }
    });
    EXPECT_TRUE(AskWindowToRaise(path, 10s, "tok-2"));
    window.join();
    close(server);
    EXPECT_EQ(requests, (std::vector<std::string>{"raise tok-2\n", kRaiseRequest}));
}

}  // namespace

namespace {

// Where the lock file cannot be opened but Tolvane.ini may be written in
// place, the lock is taken on the settings file, which stays when the lock
// is let go. In a folder its user may not write in, nothing could remove the
// file anyway; a lock file left by another user, which this one may not
// open, in a folder this user may write in, shows whether the release
// would remove the settings file.
TEST(SettingsLockTest, AFolderWithoutRoomForItsLockFileIsLockedOnItsSettingsFile) {
    const struct {
        const char* what;
        std::filesystem::perms folder;
        bool foreignLockFile;
    } cases[] = {
        {"folder without write rights",
         std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
             std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
             std::filesystem::perms::others_exec,
         false},
        {"a lock file the user may not open", std::filesystem::perms::all, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string ini = dir.Write("Tolvane.ini", "[Settings]\r\n");
        std::filesystem::permissions(
            ini, std::filesystem::perms::all &
                     ~(std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec |
                       std::filesystem::perms::others_exec));
        if (c.foreignLockFile) {
            const std::string lock = dir.Write(".Tolvane.ini.lock", "check\n");
            std::filesystem::permissions(lock, std::filesystem::perms::none);
        }
        std::filesystem::permissions(dir.Path(), c.folder);
        const std::string folder = dir.Path().string();
        const ChildRun run = RunAsNobody([&] {
            CSettingsLock first;
            CSettingsLock second;
            if (!first.TryTake(folder, CheckHolderText())) {
                return 10 + (first.Unavailable() ? 1 : 0);
            }
            if (second.TryTake(folder, CheckHolderText()) || second.Unavailable()) {
                return 20;
            }
            first.Release();
            if (!std::filesystem::exists(folder + "/Tolvane.ini")) {
                return 30;
            }
            return second.TryTake(folder, CheckHolderText()) ? 0 : 40;
        });
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(TempDir::Read(ini), "[Settings]\r\n");
    }
}

}  // namespace
