// SPDX-License-Identifier: MIT
// Plays that cannot happen, plays cut short and plays that overlap: none of
// them may hang.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "platform/alert_sound.h"
#include "tests/platform/audio/audio_test_support.h"

namespace {

using namespace std::chrono_literals;

// Drives DefaultAlertSound with no usable device, with a cancel from a second thread and with two
// plays at once. Each call goes through CallWithin, so a play that blocks ends the test program.
// The device is chosen through environment variables, which have to be set before the play starts
// and stay set until it returns. This pattern serves where length does not matter: its pairs are
// hertz and milliseconds, 0 Hz being a pause, and it lasts 220 ms in all.
const Tone kShortPattern[] = {{1500, 50}, {0, 70}, {50, 100}};

TEST(PlayControlTest, WithoutAnAudioDeviceBothPlaysFailPromptly) {
    TempDir dir;
    // A valid file, 0.1 s of unsigned 8-bit silence, so that a failed play below comes from the
    // device and not from the file.
    const std::string wave = dir.Write("chime.wav", MakeWave(8000, 1, 8, std::string(800, '\x80')));
    const struct {
        const char* label;
        const char* driver;
        std::string diskFile;
    } cases[] = {
        {"driver that does not exist", "no-such-driver", ""},
        {"driver whose device cannot open", "disk", dir.File("no/such/folder/capture.raw")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Scoped to one pass of the loop, so each case starts from the environment the test began
        // with.
        ScopedEnv driver("SDL_AUDIODRIVER", c.driver);
        ScopedEnv diskFile("SDL_DISKAUDIOFILE", c.diskFile.c_str());
        EXPECT_FALSE(CallWithin(
            5s, [&] { return DefaultAlertSound().PlayTones(kShortPattern, 3, nullptr); }));
        EXPECT_FALSE(CallWithin(
            5s, [&] { return DefaultAlertSound().PlayWaveFile(wave.c_str(), nullptr); }));
    }
}

TEST(PlayControlTest, CancelStopsALongPlayPromptly) {
    const Tone longTone[] = {{440, 60000}};
    TempDir dir;
    // Thirty seconds of quiet 8-bit sound.
    const std::string longWave =
        dir.Write("long.wav", MakeWave(8000, 1, 8, std::string(8000 * 30, '\x81')));
    const struct {
        const char* label;
        // Turns the capture's size into seconds: tones take two bytes a sample, the 8-bit mono
        // file one byte at 8000 Hz.
        size_t bytesPerSecond;  // of what the capture holds
        std::function<bool(const std::atomic<bool>*)> play;
    } cases[] = {
        {"tones", kToneSampleRate * sizeof(int16_t),
         [&](const std::atomic<bool>* cancel) {
             return DefaultAlertSound().PlayTones(longTone, 1, cancel);
         }},
        {"WAV file", 8000,
         [&](const std::atomic<bool>* cancel) {
             return DefaultAlertSound().PlayWaveFile(longWave.c_str(), cancel);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        DiskCapture capture;
        std::atomic<bool> cancel{false};
        std::thread canceller([&] {
            // Cancel once the sound has begun to come out, or after 5 s.
            const auto limit = std::chrono::steady_clock::now() + 5s;
            std::error_code missing;
            // While the file is missing, file_size reports the error and returns the largest
            // value, not 0, so the second test keeps the loop waiting. The order matters: the call
            // has to fill `missing` before it is read.
            while (std::chrono::steady_clock::now() < limit &&
                   (std::filesystem::file_size(capture.Path(), missing) == 0 || missing)) {
                std::this_thread::sleep_for(5ms);
            }
            // Set after a timeout as well, so a play that produced no output is still told to
            // stop.
            cancel = true;
        });
        // The bound is far below the sound's length: only the cancel ends it in time.
        EXPECT_TRUE(CallWithin(8s, [&] { return c.play(&cancel); }));
        // The thread uses `cancel` and `capture` by reference, so it must finish before either
        // goes out of scope.
        canceller.join();
        const double playedSeconds =
            static_cast<double>(capture.Bytes().size()) / static_cast<double>(c.bytesPerSecond);
        // Some output proves the play had really begun and was cut short, not refused at the
        // start.
        EXPECT_GT(playedSeconds, 0.0);
        EXPECT_LT(playedSeconds, 3.0);
    }
}

TEST(PlayControlTest, OverlappingPlaysFromTwoThreadsBothComplete) {
    bool first = false;
    bool second = false;
    CallWithin(10s, [&] {
        std::thread other(
            [&] { first = DefaultAlertSound().PlayTones(kShortPattern, 3, nullptr); });
        second = DefaultAlertSound().PlayTones(kShortPattern, 3, nullptr);
        // Joining makes the other thread's write to `first` visible before the checks read it.
        other.join();
        return 0;
    });
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
}

}  // namespace
