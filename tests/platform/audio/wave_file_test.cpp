// SPDX-License-Identifier: MIT
// Playing WAV files: what comes out, and which files are refused before any
// device is opened.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include "platform/alert_sound.h"
#include "tests/platform/audio/audio_test_support.h"

namespace {

using namespace std::chrono_literals;

// Plays WAV files through DefaultAlertSound and judges the result by what SDL's disk driver wrote.
// For a playable file, ExpectPlaysWhole loads the samples with SDL, sets up a DiskCapture, plays
// the file and looks for those samples in the capture. The capture has to exist before the play,
// since its variables are read as the play starts. For a refused file, the capture file must never
// appear. Play passes no cancel flag, so only the file's end, a failure or the ten-second limit
// ends it.
bool Play(const std::string& name) {
    return CallWithin(10s, [&] { return DefaultAlertSound().PlayWaveFile(name.c_str(), nullptr); });
}

// The file's samples must appear in the capture in one piece: nothing cut
// off at either end, nothing dropped or doubled in between.
void ExpectPlaysWhole(const std::string& path) {
    SDL_AudioSpec audioSpec{};
    Uint8* samples = nullptr;
    Uint32 length = 0;
    ASSERT_NE(SDL_LoadWAV(path.c_str(), &audioSpec, &samples, &length), nullptr) << SDL_GetError();
    // Copied with its explicit length, since samples contain zero bytes, and before SDL_FreeWAV
    // releases the buffer.
    const std::string pcm(reinterpret_cast<const char*>(samples), length);
    SDL_FreeWAV(samples);

    DiskCapture capture;
    ASSERT_TRUE(Play(path));
    const std::string captured = capture.Bytes();
    EXPECT_GE(captured.size(), pcm.size());
    // A search, not a comparison, because the driver may add silence around the sound. The bytes
    // must match exactly, so playing in another sample format or rate would fail as well.
    EXPECT_NE(std::search(captured.begin(), captured.end(), pcm.begin(), pcm.end()), captured.end())
        << "captured " << captured.size() << " bytes, file has " << pcm.size();
}

TEST(WaveFileTest, ShippedAlertIsShortAndPlaysWhole) {
    SDL_AudioSpec audioSpec{};
    Uint8* samples = nullptr;
    Uint32 length = 0;
    ASSERT_NE(SDL_LoadWAV(TOLVANE_SHIPPED_ALERT, &audioSpec, &samples, &length), nullptr);
    // Only the length and the format are needed from here on, so the samples can go at once.
    SDL_FreeWAV(samples);
    // Bytes, over bytes per frame, over frames per second: 44100 bytes of 16-bit mono at 22050 Hz
    // make 1 s. The cast keeps each division in floating point.
    const double seconds = static_cast<double>(length) /
                           (SDL_AUDIO_BITSIZE(audioSpec.format) / 8 * audioSpec.channels) /
                           audioSpec.freq;
    EXPECT_GT(seconds, 0.2);
    EXPECT_LE(seconds, 1.1);

    ExpectPlaysWhole(TOLVANE_SHIPPED_ALERT);
}

TEST(WaveFileTest, StereoFilePlaysWhole) {
    TempDir dir;
    // 5000 frames of 4 bytes, about 0.23 s. In noise a dropped, repeated or swapped sample breaks
    // the match, which silence would hide.
    const std::string path = dir.Write("noise.wav", MakeWave(22050, 2, 16, NoiseBytes(5000 * 4)));
    ExpectPlaysWhole(path);
}

TEST(WaveFileTest, UnplayableFilesFailWithoutOpeningADevice) {
    // The first 20 bytes end just after the format chunk's size, so the chunk announces 16 bytes
    // and none follow.
    const std::string validHeaderOnly = MakeWave(8000, 1, 8, "").substr(0, 20);
    const struct {
        const char* label;
        std::optional<std::string> bytes;  // nullopt: no such file
    } cases[] = {
        {"missing file", std::nullopt},
        {"empty file", std::string()},
        {"text file", std::string("this is not a sound\n")},
        {"RIFF but not WAVE", std::string("RIFF\x24\0\0\0AVI LIST", 16)},
        {"WAV cut off in its header", validHeaderOnly},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A new folder for each case, so no capture file is left over from an earlier one to look
        // like an opened device.
        DiskCapture capture;
        // Without bytes only the path is formed and nothing is written, which makes the
        // missing-file case.
        const std::string path =
            c.bytes ? capture.Dir().Write("sound.wav", *c.bytes) : capture.Dir().File("sound.wav");
        EXPECT_FALSE(Play(path));
        EXPECT_FALSE(capture.DeviceOpened());
    }
}

TEST(WaveFileTest, BareNameIsFoundInTheWorkingDirectory) {
    TempDir dir;
    dir.Write("chime.wav", MakeWave(8000, 1, 8, std::string(800, '\x80')));
    // Declared after `dir`, so it is destroyed first, while the folder still exists.
    ScopedWorkingDir inDir(dir.Path());
    // There is no capture here: the driver is the process's default, and only the returned result
    // counts.
    EXPECT_TRUE(Play("chime.wav"));
    EXPECT_FALSE(Play("no-such-chime.wav"));
    EXPECT_FALSE(Play(""));
}

}  // namespace
