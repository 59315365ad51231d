// SPDX-License-Identifier: MIT
// The beep pattern as it actually plays, captured through SDL's disk driver.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <iterator>

#include "platform/alert_sound.h"
#include "tests/platform/audio/audio_test_support.h"
#include "tests/platform/audio/signal_analysis.h"

namespace {

using namespace std::chrono_literals;

double Ms(size_t samples) {
    return 1000.0 * static_cast<double>(samples) / kToneSampleRate;
}

TEST(TonePatternTest, BeepPatternPlaysItsFrequenciesDurationsAndPauses) {
    const Tone pattern[] = {
        {1500, 50}, {0, 70}, {50, 100}, {0, 70}, {1500, 50}, {0, 70},
    };
    DiskCapture capture;
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(CallWithin(10s, [&] {
        return DefaultAlertSound().PlayTones(pattern, static_cast<int>(std::size(pattern)),
                                             nullptr);
    }));
    const auto playMs = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);

    const std::vector<int16_t> samples = capture.Samples();
    // Tones are at a third of full scale; the disk driver pads with exact zeros.
    const std::vector<SoundSegment> tones =
        FindSoundSegments(samples, 300, kToneSampleRate * 20 / 1000);
    ASSERT_EQ(tones.size(), 3u) << "captured " << Ms(samples.size()) << " ms";

    const struct {
        double frequencyHz;
        double durationMs;
    } expected[] = {{1500, 50}, {50, 100}, {1500, 50}};
    const size_t trim = kToneSampleRate * 10 / 1000;  // past each tone's fades
    for (size_t i = 0; i < tones.size(); ++i) {
        const double durationMs = Ms(tones[i].end - tones[i].begin);
        const double frequencyHz = PeakFrequency(
            samples, tones[i].begin + trim, tones[i].end - trim, kToneSampleRate, 20.0, 5000.0);
        std::printf("tone %zu: %.2f Hz, %.2f ms\n", i + 1, frequencyHz, durationMs);
        EXPECT_NEAR(durationMs, expected[i].durationMs, 3.0) << "tone " << i + 1;
        EXPECT_NEAR(frequencyHz, expected[i].frequencyHz, 0.5) << "tone " << i + 1;
    }
    for (size_t i = 0; i + 1 < tones.size(); ++i) {
        const double pauseMs = Ms(tones[i + 1].begin - tones[i].end);
        std::printf("pause %zu: %.2f ms\n", i + 1, pauseMs);
        EXPECT_NEAR(pauseMs, 70.0, 3.0) << "pause " << i + 1;
    }
    // The closing pause is played too: silence of at least its length follows
    // the last tone before the device closes.
    const double tailMs = Ms(samples.size() - tones.back().end);
    std::printf("after the last tone: %.2f ms; the play took %lld ms\n", tailMs,
                static_cast<long long>(playMs.count()));
    EXPECT_GE(tailMs, 67.0);
}

}  // namespace
