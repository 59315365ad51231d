// SPDX-License-Identifier: MIT
// What the headless mode refuses, with exit status 2, a line that says why,
// no fetch and the file left as it was: a settings file too large to be a
// settings file, and a folder whose settings cannot be locked.
#include <sys/stat.h>

#include <filesystem>

#include "tests/check/check_fixture.h"

namespace {

TEST_F(CheckModeTest, AFileOver8MibIsRefusedUnread) {
    server.ServePage("/page", "<p>text</p>\n");
    // Padded with one long comment line.
    std::string bytes = Section(0, 1, "Page", server.Url("/page")) + ";";
    bytes.resize((8u << 20) + 1, 'x');
    WriteIni(bytes);

    const Run run = RunCheck();
    EXPECT_EQ(run.exitCode, kCheckCouldNotRun);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("settings file " + IniPath() + " is larger than 8 MiB"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(server.RequestCount("/page"), 0);
    EXPECT_EQ(IniBytes(), bytes);

    // At the bound it is still a settings file: read and checked. Its save
    // would grow it past the bound, though, and a file that could not be
    // read again is not written.
    bytes.resize(8u << 20);
    WriteIni(bytes);
    ASSERT_EQ(std::filesystem::file_size(IniPath()), 8u << 20);
    const Run atTheBound = RunCheck();
    EXPECT_EQ(atTheBound.exitCode, kCheckCouldNotRun);
    EXPECT_NE(atTheBound.out.find("Page"), std::string::npos) << atTheBound.out;
    EXPECT_NE(atTheBound.err.find("could not be saved"), std::string::npos) << atTheBound.err;
    EXPECT_EQ(IniBytes(), bytes);
}

TEST_F(CheckModeTest, AFolderWhoseSettingsCannotBeLockedIsNotChecked) {
    server.ServePage("/page", "<p>text</p>\n");
    const std::string ini = Section(0, 1, "Page", server.Url("/page"));
    WriteIni(ini);
    std::filesystem::create_directory(m_dir.File(".Tolvane.ini.lock"));

    const Run run = RunCheck();
    EXPECT_EQ(run.exitCode, kCheckCouldNotRun);
    EXPECT_EQ(run.err, "tolvane: " + m_dir.File(".Tolvane.ini.lock") +
                           " is not a regular file, so the settings cannot be locked; nothing "
                           "checked\n");
    EXPECT_EQ(server.RequestCount("/page"), 0);
    EXPECT_EQ(IniBytes(), ini);
}

}  // namespace
