// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "fetch/checksum.h"

namespace {

TEST(PageChecksum, SumsUnsignedBytes) {
    EXPECT_EQ(PageChecksum("", 0), 0);
    EXPECT_EQ(PageChecksum("abc", -1), 0);
    EXPECT_EQ(PageChecksum("abc", 3), 'a' + 'b' + 'c');
    EXPECT_EQ(PageChecksum("\xff\x80", 2), 255 + 128);
}

TEST(PageChecksum, SameBytesInAnotherOrderGiveTheSameSum) {
    EXPECT_EQ(PageChecksum("hello world", 11), PageChecksum("world hello", 11));
}

TEST(PageChecksum, FullPageBufferDoesNotOverflow) {
    const std::string page(65535, '\xff');
    EXPECT_EQ(PageChecksum(page.data(), 65535), 65535 * 255);
}

}  // namespace
