// SPDX-License-Identifier: MIT
// The in-place save on a full disk: the room for the new content is
// reserved before the old content is touched, so a disk that has no room
// fails the save with the old file whole, byte for byte and at its length.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/whole_file.h"
#include "tests/support/temp_dir.h"

namespace {

long long g_askedLength = 0;

// A disk that fills up halfway through the reservation: the file has grown
// by half of what was asked for when ENOSPC comes.
int FullHalfway(int fd, long long /*offset*/, long long length) {
    g_askedLength = length;
    struct stat info {};
    if (fstat(fd, &info) == 0) {
        (void)ftruncate(fd, info.st_size + (length - info.st_size) / 2);
    }
    return ENOSPC;
}

struct InjectedFullDisk {
    InjectedFullDisk() { SetInPlaceReserveCall(FullHalfway); }
    ~InjectedFullDisk() { SetInPlaceReserveCall(nullptr); }
};

TEST(InPlaceReserveTest, AFullDiskFailsTheSaveWithTheOldFileWhole) {
    TempDir dir;
    std::string old = "[Settings]\r\nUseSound=0\r\n";
    for (int slot = 0; slot < 20; ++slot) {
        old += "[UrltoWatch_" + std::to_string(slot) + "]\r\nChksum=123456\r\nName=Entry " +
               std::to_string(slot) + "\r\nURL=http://127.0.0.1:9/page/" + std::to_string(slot) +
               "\r\n";
    }
    const std::string path = dir.Write("Tolvane.ini", old);
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    // No write bit on the folder: the save can only go in place.
    ASSERT_EQ(chmod(dir.Path().c_str(), 0555), 0);
    const std::string longer = old + "[UrltoWatch_20]\r\nName=" + std::string(4096, 'n') + "\r\n";
    {
        InjectedFullDisk full;
        EXPECT_FALSE(WriteWholeFileAtomically(path, longer));
    }
    EXPECT_EQ(g_askedLength, static_cast<long long>(longer.size()));
    EXPECT_EQ(TempDir::Read(path), old) << "the old file, whole";
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);

    // With room again the same save goes through, in place.
    EXPECT_TRUE(WriteWholeFileAtomically(path, longer));
    EXPECT_EQ(TempDir::Read(path), longer);
    chmod(dir.Path().c_str(), 0700);
}

}  // namespace
