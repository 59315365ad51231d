// SPDX-License-Identifier: MIT
// Reading and writing INI values: the names, blanks, quotes, duplicates and
// line ends of files made by hand or on Windows.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/profile_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/utf16_bytes.h"

namespace {

// Made on Windows: byte-order mark, CR LF, a comment, blanks, quotes, a
// duplicate key, a garbage line and a second copy of a section.
const std::string kWindowsFile =
    "\xEF\xBB\xBF; written on Windows\r\n"
    "[Settings]\r\n"
    "UseSound=1\r\n"
    "  timerperiod = 2  \r\n"
    "Quoted=\"  padded  \"\r\n"
    "Single='x'\r\n"
    "Unbalanced=\"x'\r\n"
    "Empty=\r\n"
    "Dup=first\r\n"
    "Dup=second\r\n"
    "garbage line without an equals sign\r\n"
    ";Comment=not a key\r\n"
    "[ urltowatch_0 ]\r\n"
    "URL=http://a.example/\r\n"
    "[Settings]\r\n"
    "Late=in the second copy\r\n"
    "UseSound=9\r\n"
    "[Other]\r\n"
    "Key=other";  // no line end at the very end

// Reads one value through the buffer interface. The default text differs from an empty value, so a
// caller can tell a missing key from "Key=". The size has to cover the value and its terminator,
// or the result is cut.
std::string ReadValue(const std::string& path, const char* section, const char* key,
                      const char* defaultText = "<default>", int size = 4096) {
    std::vector<char> buffer(static_cast<size_t>(size), '#');
    GetProfileText(section, key, defaultText, buffer.data(), size, path.c_str());
    return buffer.data();
}

TEST(ProfileFileTest, ReadsValuesAsWindowsDoes) {
    TempDir dir;
    const std::string path = dir.Write("Tolvane.ini", kWindowsFile);
    // Section and key names match in any case, and blanks around names and values are dropped: "
    // timerperiod = 2  " asked for as TimerPeriod gives "2". One matching pair of quotes is
    // removed and the blanks inside stay, while a pair that does not match is kept as text. Only
    // the first section of a name is searched, so "Late" in the second [Settings] is not found,
    // and the search does not run on into [Other] for "Key".
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"Settings", "UseSound", "1"},  // the first [Settings] counts
        {"SETTINGS", "TimerPeriod", "2"},
        {"Settings", "Quoted", "  padded  "},
        {"Settings", "Single", "x"},
        {"Settings", "Unbalanced", "\"x'"},
        {"Settings", "Empty", ""},
        {"Settings", "Dup", "first"},
        {"Settings", "Late", "<default>"},
        {"Settings", ";Comment", "<default>"},
        {"Settings", "garbage line without an equals sign", "<default>"},
        {"UrlToWatch_0", "url", "http://a.example/"},
        {"Settings", "Key", "<default>"},
        {"Other", "Key", "other"},
        {"Missing", "UseSound", "<default>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadValue(path, c.section, c.key), c.expected) << c.section << "/" << c.key;
    }
}

TEST(ProfileFileTest, CutsTextToTheCallersBuffer) {
    TempDir dir;
    const std::string path = dir.Write("Tolvane.ini", kWindowsFile);
    char buffer[5] = "####";
    // The returned count leaves out the terminator: five bytes hold four characters of "  padded
    // " and the NUL.
    EXPECT_EQ(GetProfileText("Settings", "Quoted", "", buffer, 5, path.c_str()), 4);
    EXPECT_STREQ(buffer, "  pa");
    // The default text is cut by the same rule: a size of 3 leaves room for "ab".
    EXPECT_EQ(GetProfileText("Settings", "Missing", "abcdef", buffer, 3, path.c_str()), 2);
    EXPECT_STREQ(buffer, "ab");
    EXPECT_EQ(ReadValue(dir.File("absent.ini"), "S", "k", "fallback"), "fallback");
}

TEST(ProfileFileTest, ReadsIntegersAsDecimal) {
    TempDir dir;
    const std::string path =
        dir.Write("n.ini",
                  "[N]\na=42\nb=-1\nc=+7\nd=12abc\ne=abc\nf=\ng=99999999999\nh=-99999999999\n"
                  "i=\"5\"\nj=0x10\n");
    // Digits are read up to the first other character, so "12abc" gives 12 and "0x10" gives 0.
    // Text without leading digits is 0, but an empty value or a missing key gives the default,
    // here -5. Numbers out of range stop at INT_MAX or INT_MIN, and quotes are removed before the
    // number is read.
    struct Case {
        const char* key;
        int expected;
    } cases[] = {{"a", 42},      {"b", -1},      {"c", 7}, {"d", 12}, {"e", 0},       {"f", -5},
                 {"g", INT_MAX}, {"h", INT_MIN}, {"i", 5}, {"j", 0},  {"missing", -5}};
    for (const Case& c : cases) {
        EXPECT_EQ(GetProfileInt("N", c.key, -5, path.c_str()), c.expected) << c.key;
    }
    EXPECT_EQ(GetProfileInt("N", "a", 3, dir.File("absent.ini").c_str()), 3);
}

TEST(ProfileFileTest, WritesInPlaceAndKeepsEveryOtherByte) {
    TempDir dir;
    const std::string path = dir.Write("Tolvane.ini", kWindowsFile);
    // Names given in another case find the existing line, whose own spelling stays in the file.
    ASSERT_TRUE(WriteProfileText("settings", "USESOUND", "0", path.c_str()));
    ASSERT_TRUE(WriteProfileText("Settings", "TimerPeriod", "3", path.c_str()));
    ASSERT_TRUE(WriteProfileText("Settings", "Dup", "new", path.c_str()));
    // A new key goes after the last key line of its section, here "Dup=second", and so ahead of
    // the garbage line and the comment that follow.
    ASSERT_TRUE(WriteProfileText("Settings", "Added", "a", path.c_str()));
    ASSERT_TRUE(WriteProfileText("Other", "More", "b", path.c_str()));
    ASSERT_TRUE(WriteProfileText("UrltoWatch_1", "URL", "", path.c_str()));

    std::string expected = kWindowsFile;
    // An ASSERT needs a function that returns nothing and leaves only that function. A failure in
    // here therefore marks the test as failed but does not end it.
    auto replace = [&](const std::string& from, const std::string& to) {
        const size_t at = expected.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        expected.replace(at, from.size(), to);
    };
    replace("UseSound=1\r\n", "UseSound=0\r\n");
    // Everything up to the value is kept, indent and blanks around the equals sign included. The
    // blanks after the old value go with it.
    replace("  timerperiod = 2  \r\n", "  timerperiod = 3\r\n");
    // Only the first of two equal keys is changed, which is also the one that reading finds.
    replace("Dup=first\r\nDup=second\r\n", "Dup=new\r\nDup=second\r\nAdded=a\r\n");
    // The file ended without a line end, so one is added before "More=b"; otherwise the two keys
    // would run together. The missing section follows at the end of the file.
    expected += "\r\nMore=b\r\n[UrltoWatch_1]\r\nURL=\r\n";
    EXPECT_EQ(TempDir::Read(path), expected);
    EXPECT_EQ(ReadValue(path, "UrltoWatch_1", "URL"), "");  // an empty text stays a key
}

TEST(ProfileFileTest, CreatesFileSectionAndKeyWithTheseLineEnds) {
    TempDir dir;
    const std::string path = dir.File("new.ini");
    ASSERT_TRUE(WriteProfileText("Settings", "UseSound", "0", path.c_str()));
    ASSERT_TRUE(WriteProfileText("UrltoWatch_0", "Chksum", "-1", path.c_str()));
    // [Settings] is no longer the last section by now, so this key has to be inserted in the
    // middle of the file.
    ASSERT_TRUE(WriteProfileText("Settings", "TimerPeriod", "1", path.c_str()));
    EXPECT_EQ(TempDir::Read(path),
              "[Settings]\nUseSound=0\nTimerPeriod=1\n[UrltoWatch_0]\nChksum=-1\n");
}

TEST(ProfileFileTest, ValuesReadBackAsWritten) {
    std::string everyByte;
    // NUL is left out because it would end the C string, CR and LF because a value has to stay on
    // one line. That leaves 253 bytes.
    for (int c = 1; c < 256; ++c) {
        if (c != '\r' && c != '\n') {
            everyByte += static_cast<char>(c);
        }
    }
    // Reading trims outer blanks and takes off a pair of quotes, so values such as "  leading" or
    // one already in quotes survive only if the writer protects them.
    const std::vector<std::string> values = {
        "",
        "plain",
        "  leading",
        "trailing\t",
        "\"quoted\"",
        "'single'",
        "\"",
        "100% sure %s %d %",
        "a=b=c",
        "[NotASection]",
        ";no comment",
        everyByte,
        std::string(5000, 'x'),
    };
    TempDir dir;
    const std::string path = dir.File("values.ini");
    for (const std::string& value : values) {
        ASSERT_TRUE(WriteProfileText("S", "k", value.c_str(), path.c_str()));
        // The longest value has 5000 characters, more than the default buffer of 4096 would hold.
        EXPECT_EQ(ReadValue(path, "S", "k", "<default>", 8192), value) << value;
        EXPECT_EQ(ReadValue(path, "S", "next"), "<default>") << value;
    }
}

TEST(ProfileFileTest, ALineBreakInAValueAddsNoLine) {
    TempDir dir;
    const std::string path = dir.File("Tolvane.ini");
    ASSERT_TRUE(WriteProfileText("UrltoWatch_0", "Name", "a\r\n[UrltoWatch_1]\nURL=http://x/",
                                 path.c_str()));
    // Each CR and each LF turns into one blank, so CR LF leaves two. Written as it came, the text
    // would have opened a section [UrltoWatch_1] with a URL of its own.
    EXPECT_EQ(ReadValue(path, "UrltoWatch_0", "Name"), "a  [UrltoWatch_1] URL=http://x/");
    EXPECT_EQ(ReadValue(path, "UrltoWatch_1", "URL"), "<default>");
    EXPECT_EQ(TempDir::Read(path), "[UrltoWatch_0]\nName=a  [UrltoWatch_1] URL=http://x/\n");
}

TEST(ProfileFileTest, GarbageIsKeptByteForByte) {
    // One line of 1048576 characters before the equals sign, ahead of every section header.
    std::string garbage = std::string(1 << 20, 'g') + "=long value line\n";  // one long line
    for (int round = 0; round < 4; ++round) {
        for (int c = 0; c < 256; ++c) {
            garbage += static_cast<char>(c);  // NUL, lone CR, LF and high bytes
        }
    }
    // A header without its closing bracket is no header; no final line end.
    garbage += "\r\r\n[Settings]\nUseSound=1\n[UrltoWatch_1\nURL=http://x/";
    TempDir dir;
    const std::string path = dir.Write("Tolvane.ini", garbage);
    // The section is found although NUL bytes come before it, so the file cannot be handled as one
    // C string.
    EXPECT_EQ(ReadValue(path, "Settings", "UseSound"), "1");
    EXPECT_EQ(ReadValue(path, "UrltoWatch_1", "URL"), "<default>");
    EXPECT_EQ(ReadValue(path, "Settings", "URL"), "http://x/");  // still in [Settings]

    ASSERT_TRUE(WriteProfileText("Settings", "TimerPeriod", "2", path.c_str()));
    ASSERT_TRUE(WriteProfileText("Fresh", "k", "v", path.c_str()));
    // The last line had no line end and gets one before the new key. "TimerPeriod" lands after the
    // URL line because that line still counts as part of [Settings].
    EXPECT_EQ(TempDir::Read(path), garbage + "\nTimerPeriod=2\n[Fresh]\nk=v\n");
    EXPECT_EQ(ReadValue(path, "Fresh", "k"), "v");
}

TEST(ProfileFileTest, OneBatchGivesWhatSingleWritesGive) {
    const std::string start = "[Settings]\r\nDisableSWCheckUpdt=1\r\n; kept\r\n[Keep]\r\nx=1\r\n";
    // The list mixes new keys, new sections, names in another case, a value with outer blanks, an
    // empty value and a second write to a key set earlier in the same batch.
    const std::vector<std::vector<std::string>> writes = {
        {"Settings", "UseSound", "1"},     {"UrltoWatch_0", "Chksum", "0"},
        {"UrltoWatch_0", "Name", " odd "}, {"keep", "X", "2"},
        {"Settings", "usesound", "0"},     {"UrltoWatch_1", "URL", ""},
    };
    TempDir dir;
    const std::string single = dir.Write("single.ini", start);
    const std::string batch = dir.Write("batch.ini", start);
    // Both files start with the same bytes. The batch keeps one object for all its edits and saves
    // once, while each single write works on what the one before left on disk.
    CProfileFile file(batch);
    for (const auto& w : writes) {
        ASSERT_TRUE(WriteProfileText(w[0].c_str(), w[1].c_str(), w[2].c_str(), single.c_str()));
        file.SetText(w[0].c_str(), w[1].c_str(), w[2].c_str());
    }
    ASSERT_TRUE(file.Save());
    EXPECT_EQ(TempDir::Read(batch), TempDir::Read(single));
    std::string value;
    ASSERT_TRUE(file.GetText("UrltoWatch_0", "name", value));
    // The blanks come back, and the name was asked for in another case than it was set.
    EXPECT_EQ(value, " odd ");
}

TEST(ProfileFileTest, DeletingAKeyRemovesEveryCopyOfItAndNothingElse) {
    TempDir dir;
    const std::string path = dir.Write("Tolvane.ini", kWindowsFile);
    CProfileFile file(path);
    // Deleting takes both "Dup" lines, unlike writing, which changes only the first. If one copy
    // stayed, the key would read as "second" instead of missing.
    file.DeleteKey("settings", "DUP");
    file.DeleteKey("Other", "Key");          // the last line, without a line end
    file.DeleteKey("Settings", "Missing");   // no such key
    file.DeleteKey("Missing", "UseSound");   // no such section
    file.DeleteKey("Settings", ";Comment");  // a comment is not a key
    // Deletions that matched nothing are no error, and the save still succeeds.
    ASSERT_TRUE(file.Save());
    std::string expected = kWindowsFile;
    const std::string dups = "Dup=first\r\nDup=second\r\n";
    expected.erase(expected.find(dups), dups.size());
    // Erases to the end of the text, as this is the last line. The header [Other] stays even
    // though its section is now empty.
    expected.erase(expected.find("Key=other"));
    EXPECT_EQ(TempDir::Read(path), expected);
    EXPECT_EQ(ReadValue(path, "Settings", "Dup"), "<default>");
    EXPECT_EQ(ReadValue(path, "Settings", "UseSound"), "1");
}

TEST(ProfileFileTest, FileExistsOnlyTests) {
    TempDir dir;
    // A file without content still counts as existing.
    dir.Write("empty.ini", "");
    EXPECT_TRUE(FileExists(dir.File("empty.ini").c_str()));
    EXPECT_FALSE(FileExists(dir.File("missing.ini").c_str()));
    EXPECT_FALSE(FileExists(dir.File("missing.ini").c_str()));  // and did not create it
    EXPECT_FALSE(FileExists(dir.Path().string().c_str()));      // a folder is no file
}

}  // namespace

namespace {

// Files saved as "Unicode" on Windows read as text and stay UTF-16LE, with
// every unit kept, even a surrogate without its partner and an odd last byte.
TEST(ProfileFileTest, AUtf16FileReadsAsTextAndIsWrittenBackInUtf16) {
    // The name holds a character outside the 16-bit range, stored as two units, and the "Odd" line
    // holds half of such a pair, which has no UTF-8 form.
    const std::u16string before =
        u"[Settings]\r\nUseSound=1\r\n[UrltoWatch_0]\r\nName=Caf\u00E9 \U0001F600\r\n"
        u"Odd=\xD800 lone\r\nURL=http://x/\r\n";
    TempDir dir;
    const std::string path = dir.Write("Tolvane.ini", Utf16Bytes(before));
    EXPECT_EQ(ReadValue(path, "Settings", "UseSound"), "1");
    // Values are handed out as UTF-8: the accented letter takes two bytes and the surrogate pair
    // becomes one character of four.
    EXPECT_EQ(ReadValue(path, "UrltoWatch_0", "Name"), "Caf\xC3\xA9 \xF0\x9F\x98\x80");
    EXPECT_EQ(ReadValue(path, "UrltoWatch_0", "URL"), "http://x/");

    CProfileFile file(path);
    file.SetText("Settings", "UseSound", "0");
    file.SetText("UrltoWatch_0", "Name", "\xE2\x82\xAC 2");  // edited, in UTF-8
    file.SetText("New", "k", "v");
    ASSERT_TRUE(file.Save());
    // The edited name goes from three UTF-8 bytes back to the single unit 20AC. The lone surrogate
    // on the line nobody edited is unchanged, and the added section uses the file's CR LF.
    EXPECT_EQ(TempDir::Read(path),
              Utf16Bytes(u"[Settings]\r\nUseSound=0\r\n[UrltoWatch_0]\r\nName=\u20AC 2\r\n"
                         u"Odd=\xD800 lone\r\nURL=http://x/\r\n[New]\r\nk=v\r\n"));

    // The extra byte is half a UTF-16 unit, so it cannot be read as a character.
    const std::string odd = Utf16Bytes(u"[S]\r\nk=1\r\n") + "\x41";
    dir.Write("odd.ini", odd);
    ASSERT_TRUE(WriteProfileText("S", "k", "1", dir.File("odd.ini").c_str()));
    ASSERT_TRUE(WriteProfileText("S", "j", "2", dir.File("odd.ini").c_str()));
    // The new key goes in before the stray byte, which stays last. Put after it, every unit of the
    // new line would be shifted by one byte.
    EXPECT_EQ(TempDir::Read(dir.File("odd.ini")), Utf16Bytes(u"[S]\r\nk=1\r\nj=2\r\n") + "\x41");
}

}  // namespace
