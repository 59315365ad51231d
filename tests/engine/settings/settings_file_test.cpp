// SPDX-License-Identifier: MIT
// Loading and saving the settings file: defaults, Windows-made files, files
// edited by hand, garbage, odd working directories and failed saves.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/profile_file.h"
#include "tests/engine/settings/settings_fixture.h"

namespace fs = std::filesystem;

namespace {

// Reads the file directly instead of asking the engine, so the tests see what was really saved.
// The default "<missing>" tells an absent key from one with an empty value. The buffer holds 1024
// bytes; the test with texts of 2100 characters compares the raw file instead.
std::string ReadIni(const std::string& path, const char* section, const char* key) {
    char text[1024] = "<missing>";
    GetProfileText(section, key, "<missing>", text, sizeof text, path.c_str());
    return text;
}

std::string EntrySection(int slot) {
    return "UrltoWatch_" + std::to_string(slot);
}

// Looks at the byte before each line feed: "a\r\nb\n" passes at the first one and fails at the
// second, which follows "b". A text without a line feed passes.
bool EveryLineEndsWithCrLf(const std::string& bytes) {
    for (size_t at = bytes.find('\n'); at != std::string::npos; at = bytes.find('\n', at + 1)) {
        // The test for 0 comes first because at - 1 would wrap around for a line feed that opens
        // the text.
        if (at == 0 || bytes[at - 1] != '\r') {
            return false;
        }
    }
    return true;
}

TEST_F(SettingsTest, NoFileGivesDefaultsAndTheSaveCreatesTheWholeFile) {
    engine().LoadSettings();

    ASSERT_EQ(window().m_messages.size(), 1u);
    EXPECT_EQ(window().m_messages[0].text, "ini file can't be opened !");
    EXPECT_EQ(window().m_messages[0].caption, "Tolvane");
    EXPECT_EQ(window().m_messages[0].icon, MessageIcon::Error);
    EXPECT_EQ(window().RowCount(), 0);
    EXPECT_EQ(engine().SoundFlag(), 0);
    EXPECT_EQ(engine().PeriodIndex(), 0);
    EXPECT_EQ(engine().AlertSoundName(), "alert2.wav");
    EXPECT_TRUE(window().m_timerRunning);
    EXPECT_EQ(window().m_timerPeriodMs, 60000u);
    EXPECT_EQ(fs::path(engine().SettingsPath()), fs::current_path() / "Tolvane.ini");

    ASSERT_TRUE(engine().SaveSettings());
    // Comparing the whole file also shows what a default save leaves out: no Notify, ModernWeb or
    // Changed key is written. All 20 sections are there, the free ones with Chksum=-1.
    std::string expected = "[Settings]\nUseSound=0\nTimerPeriod=0\nAlertSoundName=alert2.wav\n";
    for (int slot = 0; slot < kWatchSlotCount; ++slot) {
        expected += "[" + EntrySection(slot) + "]\nChksum=-1\nName=\nURL=\n";
    }
    EXPECT_EQ(IniBytes(), expected);
}

TEST_F(SettingsTest, AWindowsMadeFileLoadsAndSavesByteForByte) {
    // The bytes are read before the engine touches the file, so the comparison at the end is with
    // the untouched fixture.
    const std::string original = TempDir::Read(UseFixture("windows_made.ini"));
    engine().LoadSettings();

    EXPECT_TRUE(window().m_messages.empty());
    ASSERT_EQ(window().RowCount(), 3);
    EXPECT_EQ(Name(0), "News");
    EXPECT_EQ(Address(0), "http://news.example/");
    EXPECT_EQ(Name(1), "");
    EXPECT_EQ(Address(1), "HTTP://Shop.Example/cart?id=7");  // capitals kept as typed
    // The literal is split after \xBC because a hex escape takes every hex digit that follows; the
    // "be" of "ber" would otherwise become part of it.
    EXPECT_EQ(Name(2),
              "Caf\xC3\xA9 \xC3\xBC"
              "ber alles");
    // A negative checksum such as -77 is an ordinary baseline; it must not be mistaken for the -1
    // of a free slot.
    const WatchSlot slots[] = {123456, 0, -77};
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(engine().Slot(row), slots[row]) << row;
        EXPECT_EQ(window().GetRowState(row), kWatchedState) << row;
    }
    for (int slot = 3; slot < kWatchSlotCount; ++slot) {
        EXPECT_EQ(engine().Slot(slot), kFreeSlot) << slot;
    }
    EXPECT_EQ(engine().SoundFlag(), 1);
    // The percent sign has to come through loading and saving as plain text.
    EXPECT_EQ(engine().AlertSoundName(), "siren 100%.wav");
    EXPECT_EQ(window().m_timerPeriodMs, 1800000u);

    ASSERT_TRUE(engine().SaveSettings());
    EXPECT_EQ(IniBytes(), original);
}

TEST_F(SettingsTest, WhatTheUserChangedLoadsAgain) {
    UseFixture("windows_made.ini");
    engine().LoadSettings();
    // The order of these edits fixes the row numbers used below: the shop moves up to row 0, the
    // café to row 1, and the added entry takes row 2.
    engine().RemoveEntry(0);
    engine().AddEntry("http://added.example/", "Added");
    engine().SetSoundFlag(0);
    engine().SetPeriodIndex(3);
    // The name consists of printf directives, so it would not survive if it were used as a format
    // string anywhere on its way to the file and back.
    engine().SetAlertSoundName("%s%d%n.wav");
    // The update switch is written at once (the Settings dialog closing
    // meanwhile); the save keeps it.
    ASSERT_TRUE(engine().WriteUpdateSwitch(0));
    // Read before SaveSettings is called, which proves that the switch was written at once. The
    // same read after the save shows that the engine did not undo it.
    EXPECT_EQ(ReadIni(IniPath(), "Settings", "DisableSWCheckUpdt"), "0");
    window().SetRowState(0, kChangedState);
    ASSERT_TRUE(engine().SaveSettings());

    // The file's UTF-8 byte order mark, three bytes, and the start of its opening comment survive
    // the save.
    EXPECT_EQ(IniBytes().substr(0, 5), "\xEF\xBB\xBF; ");
    // The lines that this save adds must take the CR LF endings the file already uses.
    EXPECT_TRUE(EveryLineEndsWithCrLf(IniBytes()));
    EXPECT_EQ(ReadIni(IniPath(), "Settings", "DisableSWCheckUpdt"), "0");
    EXPECT_EQ(ReadIni(IniPath(), "UrltoWatch_2", "Chksum"), "0");  // the new entry

    Restart();
    ASSERT_EQ(window().RowCount(), 3);
    EXPECT_EQ(Address(0), "HTTP://Shop.Example/cart?id=7");
    EXPECT_EQ(Address(1), "http://cafe.example/");
    EXPECT_EQ(Name(2), "Added");
    EXPECT_EQ(Address(2), "http://added.example/");
    EXPECT_EQ(engine().Slot(0), 0);
    EXPECT_EQ(engine().Slot(1), -77);
    // The new entry went into the file as Chksum 0 and comes back as a new slot, still waiting for
    // its first baseline.
    EXPECT_EQ(engine().Slot(2), kNewSlot);
    EXPECT_EQ(engine().Slot(3), kFreeSlot);
    EXPECT_EQ(window().GetRowState(0), kChangedState);  // not acknowledged yet
    EXPECT_EQ(engine().SoundFlag(), 0);
    EXPECT_EQ(engine().PeriodIndex(), 3);
    EXPECT_EQ(engine().AlertSoundName(), "%s%d%n.wav");
}

TEST_F(SettingsTest, AFileOfTheWrongShapeLoadsCompactedAndSavesInShapeLosingNoEntry) {
    UseFixture("wrong_shape.ini");
    engine().LoadSettings();

    struct Row {
        std::string name;
        std::string address;
        WatchSlot slot;
    };
    // The empty address makes no row; every other section does, whatever
    // its scheme and length.
    const std::vector<Row> expected = {
        {"not http", "ftp://files.example/", 66},
        {"no checksum", "http://two.example/", kNewSlot},  // no Chksum key
        {"", "http://four.example/", kNewSlot},            // no Name key, Chksum -1
        {"seven", "http://seven.example/", 777},           // blanks dropped, first copy counts
        {std::string(300, 'n'), "http://last.example/" + std::string(300, 'u'), 1919},
    };
    // Run once after the first load and again after the save and restart, so the compacted file
    // must give exactly the rows that the misshapen one gave.
    auto expectRows = [&] {
        ASSERT_EQ(window().RowCount(), static_cast<int>(expected.size()));
        for (size_t row = 0; row < expected.size(); ++row) {
            const int r = static_cast<int>(row);
            EXPECT_EQ(Name(r), expected[row].name) << row;
            EXPECT_EQ(Address(r), expected[row].address) << row;
            EXPECT_EQ(engine().Slot(r), expected[row].slot) << row;
            EXPECT_EQ(window().GetRowState(r), kWatchedState) << row;
        }
        for (int slot = 5; slot < kWatchSlotCount; ++slot) {
            EXPECT_EQ(engine().Slot(slot), kFreeSlot) << slot;
        }
    };
    expectRows();
    EXPECT_EQ(engine().SoundFlag(), 0);             // "abc" has no digits
    EXPECT_EQ(engine().PeriodIndex(), 7);           // kept as read ...
    EXPECT_EQ(window().m_timerPeriodMs, 3600000u);  // ... but gives a valid period

    ASSERT_TRUE(engine().SaveSettings());
    const std::string path = IniPath();
    // The save writes by row, so the five entries now fill sections 0 to 4.
    for (int slot = 0; slot < static_cast<int>(expected.size()); ++slot) {
        const auto& want = expected[static_cast<size_t>(slot)];
        EXPECT_EQ(ReadIni(path, EntrySection(slot).c_str(), "URL"), want.address);
        EXPECT_EQ(ReadIni(path, EntrySection(slot).c_str(), "Chksum"), std::to_string(want.slot));
    }
    // Sections 5 to 19 have to be emptied. An entry that moved up from one of them would otherwise
    // load a second time.
    for (int slot = 5; slot < kWatchSlotCount; ++slot) {
        EXPECT_EQ(ReadIni(path, EntrySection(slot).c_str(), "Chksum"), "-1") << slot;
        EXPECT_EQ(ReadIni(path, EntrySection(slot).c_str(), "URL"), "") << slot;
    }
    // The index goes back as it was read, not as the 3 whose period it gets.
    EXPECT_EQ(ReadIni(path, "Settings", "TimerPeriod"), "7");
    // The engine's sections end at UrltoWatch_19, so this one is neither loaded as a row nor
    // cleared by the save.
    EXPECT_EQ(ReadIni(path, "UrltoWatch_20", "URL"), "http://beyond.example/");  // not ours

    Restart();
    expectRows();
}

TEST_F(SettingsTest, GarbageAroundAUsableSectionLosesNothing) {
    const std::string original = TempDir::Read(UseFixture("garbage.ini"));
    engine().LoadSettings();
    ASSERT_EQ(window().RowCount(), 1);
    EXPECT_EQ(Address(0), "http://inside.example/");
    EXPECT_EQ(engine().Slot(0), 5);

    ASSERT_TRUE(engine().SaveSettings());
    const std::string saved = IniBytes();
    // Everything ahead of the usable section must come back unchanged. The comparison stops at its
    // header because the save may add keys and sections from there on.
    const size_t section = original.find("\n[UrltoWatch_0]");
    EXPECT_EQ(saved.substr(0, section), original.substr(0, section));
    Restart();
    ASSERT_EQ(window().RowCount(), 1);
    EXPECT_EQ(Address(0), "http://inside.example/");
    EXPECT_EQ(engine().Slot(0), 5);
}

TEST_F(SettingsTest, ALongWorkingDirectoryIsNotCut) {
    fs::path deep = m_dir.Path();
    // Each turn adds 51 characters, a separator and 50 letters. A start of 20 characters, for
    // example, takes eight turns and ends at 428. Many short names are used because a single name
    // of that length would exceed the usual limit of 255 bytes.
    while (deep.string().size() < 400) {
        deep /= std::string(50, 'd');
    }
    fs::create_directories(deep);
    // The engine builds the settings path from the working directory, so this has to be in place
    // before LoadSettings.
    ScopedWorkingDir inDeep(deep);
    ASSERT_TRUE(WriteProfileText("UrltoWatch_0", "URL", "http://deep.example/",
                                 (deep / "Tolvane.ini").c_str()));
    engine().LoadSettings();
    EXPECT_TRUE(window().m_messages.empty());
    EXPECT_EQ(engine().SettingsPath(), (deep / "Tolvane.ini").string());
    ASSERT_EQ(window().RowCount(), 1);
    EXPECT_EQ(Address(0), "http://deep.example/");
}

TEST_F(SettingsTest, AnUnreadableWorkingDirectoryIsReportedAndLoadingGoesOn) {
    const fs::path gone = m_dir.Path() / "gone";
    fs::create_directory(gone);
    ScopedWorkingDir inGone(gone);
    // The directory is removed while the process stands in it. Linux allows that, and asking for
    // the current directory then fails, which is the error wanted here.
    fs::remove(gone);

    engine().LoadSettings();
    // The lost path and the file that cannot be opened are reported separately, in this order.
    // Loading then carries on with the bare file name and still starts the timer.
    ASSERT_EQ(window().m_messages.size(), 2u);
    EXPECT_EQ(window().m_messages[0].text, "Error: source path can't be retrived!");
    EXPECT_EQ(window().m_messages[0].caption, "Tolvane");
    EXPECT_EQ(window().m_messages[0].icon, MessageIcon::Error);
    EXPECT_EQ(window().m_messages[1].text, "ini file can't be opened !");
    EXPECT_EQ(engine().SettingsPath(), "Tolvane.ini");
    EXPECT_TRUE(window().m_timerRunning);
    EXPECT_FALSE(engine().SaveSettings());  // nowhere to write
}

TEST_F(SettingsTest, AFailedSaveKeepsTheFileAndWhatTheEngineHolds) {
    const std::string original = TempDir::Read(UseFixture("windows_made.ini"));
    engine().LoadSettings();
    engine().AddEntry("http://added.example/", "Added");
    // Loading is already done, so taking away the write permission affects only the save.
    ASSERT_EQ(chmod(IniPath().c_str(), 0444), 0);

    EXPECT_FALSE(engine().SaveSettings());
    EXPECT_EQ(IniBytes(), original);
    // The failed save must not drop or alter the unsaved entry; the retry below writes it without
    // loading anything again.
    EXPECT_EQ(window().RowCount(), 4);
    EXPECT_EQ(engine().Slot(3), kNewSlot);
    ASSERT_EQ(chmod(IniPath().c_str(), 0644), 0);
    EXPECT_TRUE(engine().SaveSettings());  // a later save still writes it all
    EXPECT_EQ(ReadIni(IniPath(), "UrltoWatch_3", "URL"), "http://added.example/");
}

}  // namespace

namespace {

TEST_F(SettingsTest, AnUnacknowledgedChangeIsKeptUntilTheRowIsMarked) {
    m_dir.Write("Tolvane.ini",
                "[Settings]\nUseSound=0\n"
                "[UrltoWatch_0]\nChksum=11\nName=Kept\nURL=http://kept.example/\n"
                "[UrltoWatch_1]\nChksum=22\nName=Moved\nURL=http://moved.example/\n");
    engine().LoadSettings();
    // The handwritten text has only two sections and lacks some settings. This save brings it into
    // full shape first, so that the comparison at the end sees nothing but the effect of the flag.
    ASSERT_TRUE(engine().SaveSettings());
    const std::string unflagged = IniBytes();  // a file without the key saves without it
    EXPECT_EQ(unflagged.find("Changed"), std::string::npos);

    window().SetRowState(1, kChangedState);
    ASSERT_TRUE(engine().SaveSettings());
    EXPECT_EQ(ReadIni(IniPath(), "UrltoWatch_1", "Changed"), "1");
    // The key appears only in the section of the flagged row; a row without a change does not get
    // Changed=0.
    EXPECT_EQ(ReadIni(IniPath(), "UrltoWatch_0", "Changed"), "<missing>");

    Restart();
    EXPECT_EQ(window().GetRowState(0), kWatchedState);
    EXPECT_EQ(window().GetRowState(1), kChangedState);
    // The flag is kept beside the baseline and does not replace it.
    EXPECT_EQ(engine().Slot(1), 22);
    EXPECT_EQ(engine().CountChangedRows(), 1);

    // Every way of marking puts the row into the watched state; the next
    // save then leaves the file as it was before the change.
    window().SetRowState(1, kWatchedState);
    // The key has to be removed, not set to 0, or the bytes would differ from the unflagged file.
    ASSERT_TRUE(engine().SaveSettings());
    EXPECT_EQ(IniBytes(), unflagged);

    // Any value but 0 flags the row, as the window reads integers.
    m_dir.Write("Tolvane.ini",
                "[UrltoWatch_0]\nChksum=1\nURL=http://a.example/\nChanged=0\n"
                "[UrltoWatch_1]\nChksum=2\nURL=http://b.example/\nchanged=7\n");
    // The second section spells its key "changed" and still counts, so key names are matched
    // without regard to case.
    Restart();
    EXPECT_EQ(window().GetRowState(0), kWatchedState);
    EXPECT_EQ(window().GetRowState(1), kChangedState);
}

TEST_F(SettingsTest, TheNotificationSwitchIsWrittenOnlyOnceChanged) {
    m_dir.Write("Tolvane.ini", "[Settings]\nUseSound=1\n");
    engine().LoadSettings();
    EXPECT_EQ(engine().NotifyFlag(), 1);
    // Notification is on when the key is absent. Setting it to the value it already has is no
    // change, so the file stays without the key.
    engine().SetNotifyFlag(1);
    ASSERT_TRUE(engine().SaveSettings());
    EXPECT_EQ(ReadIni(IniPath(), "Settings", "Notify"), "<missing>");

    engine().SetNotifyFlag(0);
    ASSERT_TRUE(engine().SaveSettings());
    EXPECT_EQ(ReadIni(IniPath(), "Settings", "Notify"), "0");
    Restart();
    EXPECT_EQ(engine().NotifyFlag(), 0);
}

// A whole file in the shape the program saves it, with these sections first.
std::string SavedShape(const std::vector<std::string>& sections) {
    // Each given section must carry the number of its place in the list, since nothing here checks
    // it. With four sections passed in, slots 4 to 19 are filled up with the free form.
    std::string text = "[Settings]\nUseSound=0\nTimerPeriod=0\nAlertSoundName=alert2.wav\n";
    for (size_t slot = 0; slot < static_cast<size_t>(kWatchSlotCount); ++slot) {
        text += slot < sections.size()
                    ? sections[slot]
                    : "[" + EntrySection(static_cast<int>(slot)) + "]\nChksum=-1\nName=\nURL=\n";
    }
    return text;
}

std::string Section(int slot, WatchSlot checksum, const std::string& name,
                    const std::string& address) {
    return "[" + EntrySection(slot) + "]\nChksum=" + std::to_string(checksum) + "\nName=" + name +
           "\nURL=" + address + "\n";
}

// Entries the fetcher does not take (another scheme, a typing slip) and very
// long texts are kept, shown and saved back as they are; a save of what was
// loaded does not even touch the file.
TEST_F(SettingsTest, EveryEntryIsKeptWholeWhateverItsSchemeOrLength) {
    const std::string longName(2100, 'n');
    const std::string longAddress = "http://long.example/" + std::string(2100, 'u');
    const std::string original = SavedShape({
        Section(0, 11, "Secure", "https://secure.example/"),
        Section(1, 22, "Files", "ftp://files.example/pub/"),
        Section(2, 0, longName, longAddress),
        Section(3, 33, "Slip", "htp:/slip.example"),
    });
    m_dir.Write("Tolvane.ini", original);
    // An old modification time makes a rewrite visible even when the bytes are the same, because
    // any write would set it to the present.
    const timespec longAgo[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, IniPath().c_str(), longAgo, 0), 0);

    engine().LoadSettings();
    ASSERT_EQ(window().RowCount(), 4);
    EXPECT_EQ(Address(0), "https://secure.example/");
    EXPECT_EQ(Address(1), "ftp://files.example/pub/");
    EXPECT_EQ(Name(2), longName);
    EXPECT_EQ(Address(2), longAddress);
    EXPECT_EQ(Address(3), "htp:/slip.example");
    EXPECT_EQ(engine().Slot(1), 22);

    ASSERT_TRUE(engine().SaveSettings());
    EXPECT_EQ(IniBytes(), original);
    struct stat info {};
    ASSERT_EQ(stat(IniPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, 1000000000) << "an unchanged save writes nothing";

    // After an edit elsewhere the kept entries still go back byte for byte.
    engine().SetSoundFlag(1);
    ASSERT_TRUE(engine().SaveSettings());
    std::string expected = original;
    // Old and new text are both ten characters long and differ in the last digit, so the save may
    // change one byte of the file.
    expected.replace(expected.find("UseSound=0"), 10, "UseSound=1");
    EXPECT_EQ(IniBytes(), expected);
}

// A pipe in the file's place would block the first read forever; it is
// refused as a file that cannot be opened, and is never replaced.
TEST_F(SettingsTest, ASpecialFileIsRefusedAtOnceAndLeftInItsPlace) {
    ASSERT_EQ(mkfifo(IniPath().c_str(), 0644), 0);
    engine().LoadSettings();
    ASSERT_EQ(window().m_messages.size(), 1u);
    EXPECT_EQ(window().m_messages[0].text, "ini file can't be opened !");
    EXPECT_EQ(window().RowCount(), 0);
    EXPECT_FALSE(engine().SaveSettings());
    struct stat info {};
    // This looks at the path itself. A save that put a new regular file in the pipe's place would
    // show here.
    ASSERT_EQ(lstat(IniPath().c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST_F(SettingsTest, AUtf16FileLoadsAndIsSavedBackInUtf16) {
    // Puts the little-endian byte order mark FF FE first and a zero byte after each character, so
    // "A" becomes 41 00. This is valid only for ASCII text.
    auto utf16 = [](const std::string& ascii) {
        std::string bytes = "\xFF\xFE";
        for (const char c : ascii) {
            bytes += c;
            bytes += '\0';
        }
        return bytes;
    };
    const std::string sections =
        "[UrltoWatch_0]\r\nChksum=5\r\nName=News\r\nURL=http://news.example/\r\n";
    m_dir.Write("Tolvane.ini", utf16("[Settings]\r\nUseSound=1\r\n" + sections));
    engine().LoadSettings();
    ASSERT_EQ(window().RowCount(), 1);
    EXPECT_EQ(Name(0), "News");
    EXPECT_EQ(engine().SoundFlag(), 1);
    ASSERT_TRUE(engine().SaveSettings());
    const std::string saved = IniBytes();
    // The TimerPeriod key was not in the file. The save has to add it in the file's own encoding
    // and line ending, directly after UseSound.
    ASSERT_TRUE(saved.starts_with(utf16("[Settings]\r\nUseSound=1\r\nTimerPeriod=0\r\n")));
    // The helper's two-byte mark is cut off because the section stands in the middle of the file,
    // where there is none.
    EXPECT_NE(saved.find(utf16(sections).substr(2)), std::string::npos);
    // In UTF-16 a zero byte separates the letters, so this plain search can match only a section
    // that was added in single-byte text.
    EXPECT_EQ(saved.find("[UrltoWatch_1]"), std::string::npos) << "no UTF-8 appended";
}

}  // namespace
