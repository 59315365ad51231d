// SPDX-License-Identifier: MIT
// Without a sound device the audio library under SDL writes nothing of its
// own on standard error: the alert's failure is the program's to report.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/alert_sound.h"

namespace {

TEST(QuietAudioTest, NoDeviceLeavesNoAudioLibraryLinesOnStandardError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // An ALSA configuration that cannot be read: no device opens, and the
    // library complains about every step on its own.
    EXPECT_EXIT(
        {
            setenv("SDL_AUDIODRIVER", "alsa", 1);
            setenv("ALSA_CONFIG_PATH", "/nonexistent/alsa.conf", 1);
            DefaultAlertSound().PlayWaveFile(TOLVANE_SHIPPED_ALERT, nullptr);
            std::fputs("played\n", stderr);
            std::exit(0);
        },
        testing::ExitedWithCode(0),
        testing::AllOf(testing::HasSubstr("played"), testing::Not(testing::HasSubstr("ALSA lib"))));
}

}  // namespace
