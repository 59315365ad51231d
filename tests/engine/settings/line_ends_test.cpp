// SPDX-License-Identifier: MIT
// Settings files whose lines end in CR alone (old Mac editors), LF or CR LF:
// every entry loads, and a save keeps each line's end.
#include <string>
#include <tuple>

#include "platform/profile_file.h"
#include "tests/engine/settings/settings_fixture.h"

namespace {

TEST_F(SettingsTest, ABareCrFileLoadsEveryEntryAndIsSavedWithItsCrLineEnds) {
    m_dir.Write("Tolvane.ini",
                "[Settings]\rUseSound=1\rTimerPeriod=2\rAlertSoundName=alert2.wav\r"
                "[UrltoWatch_0]\rChksum=11\rName=One\rURL=http://127.0.0.1:9/1\r"
                "[UrltoWatch_1]\rChksum=12\rName=Two\rURL=http://127.0.0.1:9/2\rChanged=1\r"
                "[UrltoWatch_2]\rChksum=13\rName=Three\rURL=http://127.0.0.1:9/3\r");
    engine().LoadSettings();
    ASSERT_EQ(window().RowCount(), 3);
    EXPECT_EQ(Name(2), "Three");
    EXPECT_EQ(Address(0), "http://127.0.0.1:9/1");
    EXPECT_EQ(window().GetRowState(1), kChangedState);
    EXPECT_EQ(engine().Slot(2), 13);
    EXPECT_EQ(engine().PeriodIndex(), 2);

    ASSERT_TRUE(engine().SaveSettings());
    const std::string saved = IniBytes();
    EXPECT_EQ(saved.find('\n'), std::string::npos) << "no other line end creeps in";
    EXPECT_NE(saved.find("[UrltoWatch_2]\rChksum=13\rName=Three\rURL=http://127.0.0.1:9/3\r"),
              std::string::npos)
        << saved;
    Restart();
    EXPECT_EQ(window().RowCount(), 3);
    EXPECT_EQ(Name(1), "Two");
}

// One file mixing the three: each line reads alike, keeps its own end when
// another is changed, and a new line takes the file's first line end.
TEST(ProfileLineEndsTest, EachLineEndReadsAlikeAndKeepsItsOwnEnd) {
    TempDir dir;
    const std::string path =
        dir.Write("mixed.ini", "[A]\rcr=1\r[B]\nlf=2\n[C]\r\ncrlf=3\r\nlast=4");
    CProfileFile file(path);
    for (const auto& [section, key, value] :
         {std::tuple{"A", "cr", "1"}, {"B", "lf", "2"}, {"C", "crlf", "3"}, {"C", "last", "4"}}) {
        std::string read;
        EXPECT_TRUE(file.GetText(section, key, read)) << key;
        EXPECT_EQ(read, value) << key;
    }
    file.SetText("B", "lf", "20");
    file.SetText("C", "new", "5");
    ASSERT_TRUE(file.Save());
    EXPECT_EQ(TempDir::Read(path), "[A]\rcr=1\r[B]\nlf=20\n[C]\r\ncrlf=3\r\nlast=4\rnew=5\r");
}

}  // namespace
