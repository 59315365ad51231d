// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <clocale>

#include "fetch/markup_filter.h"
#include "fetch/nocase.h"
#include "tests/fetch/find_no_case.h"

namespace {

int Sign(int v) {
    return (v > 0) - (v < 0);
}

TEST(CompareNoCase, Table) {
    struct Case {
        const char* a;
        const char* b;
        int n;
        int sign;
    } cases[] = {
        {"HTTP://x", "http://", 7, 0},
        {"http:/", "http://", 7, -1},   // its NUL against the second slash
        {"ftp://x", "http://", 7, -1},  // F minus H
        {"http://", "http:/", 7, 1},
        {"abc", "ABC", 3, 0},
        {"abc", "abd", 2, 0},
        {"abc", "xyz", 0, 0},
        {"abc", "xyz", -4, 0},
        {"ab", "AB", 10, 0},     // both end within n
        {"\xe9", "\xc9", 1, 1},  // bytes above 127 are not folded
        {"[", "{", 1, -1},       // nor are the punctuation marks between the letters
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sign(CompareNoCase(c.a, c.b, c.n)), c.sign)
            << c.a << " / " << c.b << " / " << c.n;
    }
    EXPECT_EQ(CompareNoCase("ftp://x", "http://", 7), 'F' - 'H');
    EXPECT_EQ(CompareNoCase("\xff", "a", 1), 0xff - 'A');
}

TEST(CompareNoCase, IgnoresTheLocale) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    std::string saved = previous != nullptr ? previous : "C";
    if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) {
        std::setlocale(LC_ALL, "en_US.ISO-8859-1");
    }
    EXPECT_NE(CompareNoCase("\xe9", "\xc9", 1), 0);
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(FindNoCase, Table) {
    const char* text = "xhhttp://";
    EXPECT_EQ(FindNoCase(text, "http://"), text + 2);
    const char* repeated = "abcABC";
    EXPECT_EQ(FindNoCase(repeated, "cab"), repeated + 2);
    const char* mixed = "see MEDIA.css here";
    EXPECT_EQ(FindNoCase(mixed, "media.CSS"), mixed + 4);
    EXPECT_EQ(FindNoCase("", "a"), nullptr);
    EXPECT_EQ(FindNoCase("a", ""), nullptr);
    EXPECT_EQ(FindNoCase("abc", "abcd"), nullptr);
    const char* overlap = "aaab";
    EXPECT_EQ(FindNoCase(overlap, "AAB"), overlap + 1);
}

// The vector search tests many start positions at once and the last ones as
// a block that overlaps the one before: every length and every position of
// the first occurrence, near misses before it (first and last byte right,
// a middle byte wrong), must give what a plain search gives.
TEST(FindNoCase, AgreesWithAPlainSearchAtEveryPosition) {
    const std::string pattern = "Href=\"/x/y\"";
    auto plain = [&](const std::string& text) -> std::ptrdiff_t {
        for (size_t at = 0; at + pattern.size() <= text.size(); ++at) {
            bool equal = true;
            for (size_t k = 0; k < pattern.size() && equal; ++k) {
                equal = FoldAscii(static_cast<unsigned char>(text[at + k])) ==
                        FoldAscii(static_cast<unsigned char>(pattern[k]));
            }
            if (equal) {
                return static_cast<std::ptrdiff_t>(at);
            }
        }
        return -1;
    };
    std::string nearMiss = pattern;
    nearMiss[4] = '-';
    for (size_t length = 0; length < 140; ++length) {
        for (size_t at = 0; at + pattern.size() <= length + 1; ++at) {
            std::string text(length, 'h');
            for (size_t miss = 0; miss + nearMiss.size() <= at; miss += 7) {
                text.replace(miss, nearMiss.size(), nearMiss);
            }
            if (at + pattern.size() <= length) {
                text.replace(at, pattern.size(), "HREF=\"/X/Y\"");
            }
            const char* found =
                FindNoCaseIn(text.data(), text.size(), pattern.data(), pattern.size());
            EXPECT_EQ(found == nullptr ? -1 : found - text.data(), plain(text))
                << "length " << length << ", at " << at;
        }
    }
}

TEST(IsHttpAddress, AcceptsThePrefixInAnyCase) {
    EXPECT_TRUE(IsHttpAddress("http://a"));
    EXPECT_TRUE(IsHttpAddress("HtTp://a"));
    EXPECT_FALSE(IsHttpAddress("https://a"));
    EXPECT_FALSE(IsHttpAddress("http:/"));
    EXPECT_FALSE(IsHttpAddress(""));
    EXPECT_FALSE(IsHttpAddress(nullptr));
}

}  // namespace
