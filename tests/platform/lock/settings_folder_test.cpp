// SPDX-License-Identifier: MIT
// The desktop settings folder: where it is, how it is made, and the move of
// a settings file that earlier versions kept in the home folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "engine/settings_folder.h"
#include "platform/settings_folder.h"
#include "platform/settings_lock.h"
#include "tests/support/temp_dir.h"

namespace {

// HOME and XDG_CONFIG_HOME for one test, put back afterwards.
class SettingsFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        Keep("HOME", m_home);
        Keep("XDG_CONFIG_HOME", m_config);
        setenv("HOME", m_dir.File("home").c_str(), 1);
        std::filesystem::create_directory(m_dir.File("home"));
    }
    void TearDown() override {
        Restore("HOME", m_home);
        Restore("XDG_CONFIG_HOME", m_config);
    }
    static void Keep(const char* name, std::optional<std::string>& kept) {
        if (const char* value = std::getenv(name)) {
            kept = value;
        }
    }
    static void Restore(const char* name, const std::optional<std::string>& kept) {
        kept ? setenv(name, kept->c_str(), 1) : unsetenv(name);
    }
    std::string Home(const std::string& name) const { return m_dir.File("home/" + name); }

    TempDir m_dir;
    std::optional<std::string> m_home;
    std::optional<std::string> m_config;
};

TEST_F(SettingsFolderTest, TheConfigurationFolderOrItsDefault) {
    struct Case {
        const char* config;  // nullptr: unset
        std::string want;
    };
    for (const Case& test :
         {Case{"/etc/xdg-here", "/etc/xdg-here/tolvane"}, Case{nullptr, Home(".config/tolvane")},
          Case{"", Home(".config/tolvane")}, Case{"relative/config", Home(".config/tolvane")}}) {
        test.config ? setenv("XDG_CONFIG_HOME", test.config, 1) : unsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(DesktopSettingsFolder(), test.want) << (test.config ? test.config : "unset");
    }
}

TEST_F(SettingsFolderTest, TheFolderIsMadeForItsOwnerOnly) {
    const std::string folder = Home(".config/tolvane");
    std::string problem;
    ASSERT_TRUE(MakePrivateFolder(folder, problem)) << problem;
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(MakePrivateFolder(folder, problem)) << "an existing folder is fine";

    m_dir.Write("home/plain", "x");
    EXPECT_FALSE(MakePrivateFolder(Home("plain/tolvane"), problem));
    EXPECT_NE(problem.find("plain"), std::string::npos) << problem;
}

TEST_F(SettingsFolderTest, AnOldSettingsFileMovesOnceAndOnlyWhenItCan) {
    const std::string folder = Home(".config/tolvane");
    std::string problem;
    ASSERT_TRUE(MakePrivateFolder(folder, problem));
    const std::string old = m_dir.Write("home/Tolvane.ini", "[UrltoWatch_0]\r\nURL=http://a/\r\n");

    // While a window holds the home folder, the file stays where it is.
    {
        CSettingsLock window;
        ASSERT_TRUE(window.TryTake(Home(""), WindowHolderText("s")));
        const SettingsMove held = MoveHomeSettingsFile(folder);
        EXPECT_FALSE(held.moved);
        EXPECT_TRUE(std::filesystem::exists(old));
    }

    SettingsMove move = MoveHomeSettingsFile(folder);
    EXPECT_TRUE(move.moved);
    EXPECT_EQ(move.notice, "");
    EXPECT_FALSE(std::filesystem::exists(old));
    EXPECT_EQ(TempDir::Read(folder + "/Tolvane.ini"), "[UrltoWatch_0]\r\nURL=http://a/\r\n");

    // The new folder has a file now: a second old one is left alone.
    m_dir.Write("home/Tolvane.ini", "other");
    move = MoveHomeSettingsFile(folder);
    EXPECT_FALSE(move.moved);
    EXPECT_EQ(move.notice, "");
    EXPECT_EQ(TempDir::Read(old), "other");

    // A move that fails leaves the old file and says so.
    move = MoveHomeSettingsFile(Home("missing/tolvane"));
    EXPECT_FALSE(move.moved);
    EXPECT_NE(move.notice.find(old), std::string::npos) << move.notice;
    EXPECT_EQ(TempDir::Read(old), "other");
}

// The desktop's first start: an empty settings file where there is none;
// a file already there, and anything at the path that is not a file, left.
TEST_F(SettingsFolderTest, AnEmptySettingsFileIsMadeOnlyWhereNoneIs) {
    const std::string folder = Home(".config/tolvane");
    std::string problem;
    ASSERT_TRUE(MakePrivateFolder(folder, problem)) << problem;
    const std::string file = folder + "/Tolvane.ini";
    ASSERT_TRUE(MakeEmptySettingsFile(folder, problem)) << problem;
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
    EXPECT_EQ(std::filesystem::file_size(file), 0u);

    m_dir.Write("home/.config/tolvane/Tolvane.ini", "[UrltoWatch_0]\nURL=http://127.0.0.1/\n");
    EXPECT_TRUE(MakeEmptySettingsFile(folder, problem));
    EXPECT_EQ(TempDir::Read(file), "[UrltoWatch_0]\nURL=http://127.0.0.1/\n");

    std::filesystem::remove(file);
    std::filesystem::create_symlink(Home("elsewhere.ini"), file);
    EXPECT_TRUE(MakeEmptySettingsFile(folder, problem));
    EXPECT_FALSE(std::filesystem::exists(Home("elsewhere.ini"))) << "made through a link";

    EXPECT_FALSE(MakeEmptySettingsFile(Home("missing"), problem));
    EXPECT_FALSE(problem.empty());
}

}  // namespace
