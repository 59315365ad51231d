// SPDX-License-Identifier: MIT
// The modern-web switch in the settings file and in the entries it allows.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/profile_file.h"
#include "tests/engine/settings/settings_fixture.h"

namespace {

using namespace std::chrono_literals;

class ModernWebSettingsTest : public SettingsTest {
protected:
    // Sets the switch and lets the re-baselining it starts end.
    void SetSwitch(int flag) {
        engine().SetModernWeb(flag);
        ASSERT_TRUE(window().RunUntil([&] { return !engine().IsWorkerRunning(); }, 10s));
    }
    std::string SwitchInFile() {
        char value[16] = "";
        GetProfileText("Settings", "ModernWeb", "(missing)", value, sizeof value,
                       IniPath().c_str());
        return value;
    }
};

TEST_F(ModernWebSettingsTest, TheKeyIsWrittenOnlyOnceTheSwitchIsOn) {
    const std::string original = TempDir::Read(UseFixture("windows_made.ini"));
    engine().LoadSettings();
    EXPECT_EQ(engine().ModernWeb(), 0);
    SetSwitch(1);
    SetSwitch(0);
    ASSERT_TRUE(engine().SaveSettings());
    EXPECT_EQ(IniBytes(), original);  // turned on and off again: as it was

    SetSwitch(1);
    ASSERT_TRUE(engine().SaveSettings());
    EXPECT_EQ(SwitchInFile(), "1");
    Restart();
    EXPECT_EQ(engine().ModernWeb(), 1);
    SetSwitch(0);
    ASSERT_TRUE(engine().SaveSettings());
    EXPECT_EQ(SwitchInFile(), "0");  // once in the file, it stays there
}

// https entries are added only with the switch on, other schemes never;
// with it on they round-trip through the file.
TEST_F(ModernWebSettingsTest, HttpsAddressesAreAddedOnlyWithTheSwitch) {
    struct Case {
        const char* settings;
        bool https;
    };
    const Case cases[] = {
        {"", false},
        {"ModernWeb=0\r\n", false},
        {"ModernWeb=1\r\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        m_dir.Write("Tolvane.ini", std::string("[Settings]\r\n") + c.settings +
                                       "[UrltoWatch_0]\r\nURL=HTTPS://secure.example/a\r\n");
        Restart();
        engine().AddEntry("https://added.example/", "added");
        engine().AddEntry("ftp://never.example/", "never");
        ASSERT_EQ(window().RowCount(), c.https ? 2 : 1);
        EXPECT_EQ(Address(0), "HTTPS://secure.example/a");
        if (!c.https) {
            continue;
        }
        EXPECT_EQ(Address(1), "https://added.example/");
        ASSERT_TRUE(engine().SaveSettings());
        Restart();
        ASSERT_EQ(window().RowCount(), 2);
        EXPECT_EQ(Address(1), "https://added.example/");
    }
}

}  // namespace
