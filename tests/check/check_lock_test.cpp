// SPDX-License-Identifier: MIT
// The check run and the settings folder's lock: a window on the folder keeps
// the run off the file, another run holding the folder is waited for only
// within the bound, and a folder named on the command line is the one used.
#include "platform/settings_lock.h"
#include "tests/check/check_fixture.h"

namespace {

TEST_F(CheckModeTest, ARunBesideAHolderLeavesTheFileByteForByte) {
    server.ServePage("/page", "<p>text</p>\n");
    const std::string before = "[Settings]\r\nTimerPeriod=1\r\n" +
                               Section(0, 12345, "Page", server.Url("/page")) + "; kept\r\n";
    WriteIni(before);
    struct Case {
        std::string holderText;
        const char* said;
        const char* waitMs;
    };
    // Beside a window the run stops at once: were it to wait, it would wait
    // far longer than the test may run.
    for (const Case& holder : {Case{WindowHolderText("/nowhere.sock"), "window has", "3600000"},
                               Case{CheckHolderText(), "another check run", "0"}}) {
        setenv("TOLVANE_LOCK_WAIT_MS", holder.waitMs, 1);
        CSettingsLock lock;
        ASSERT_TRUE(lock.TryTake(m_dir.Path().string(), holder.holderText));
        const Run run = RunCheck();
        EXPECT_EQ(run.exitCode, kCheckCouldNotRun);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(holder.said), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(IniPath()), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'),
                  holder.holderText == CheckHolderText() ? 2 : 1)
            << run.err;
        EXPECT_EQ(IniBytes(), before);
        EXPECT_EQ(server.RequestCount("/page"), 0) << "nothing is fetched";
    }
    unsetenv("TOLVANE_LOCK_WAIT_MS");

    // Free again: the run takes the folder and lets it go when it ends.
    EXPECT_EQ(RunCheck().exitCode, kCheckEntryChanged);
    CSettingsLock after;
    EXPECT_TRUE(after.TryTake(m_dir.Path().string(), CheckHolderText()));
}

TEST_F(CheckModeTest, ANamedFolderIsUsedInsteadOfTheWorkingDirectory) {
    server.ServePage("/page", "<p>text</p>\n");
    TempDir named;
    named.Write("Tolvane.ini", Section(0, kNewSlot, "Page", server.Url("/page")));
    CaughtStream out;
    CaughtStream err;
    CheckModeOptions options;
    options.settingsFolder = named.Path().string();
    EXPECT_EQ(RunCheckMode(out.File(), err.File(), options), kCheckEntryChanged);
    EXPECT_EQ(out.Close(), "changed\tPage\t" + server.Url("/page") + "\n");
    EXPECT_NE(TempDir::Read(named.File("Tolvane.ini"))
                  .find("Chksum=" + std::to_string(ChecksumOf("/page"))),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(IniPath())) << "the working directory is left alone";
}

}  // namespace
