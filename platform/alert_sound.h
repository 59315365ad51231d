// SPDX-License-Identifier: MIT
// Plays the alert: a WAV file to its end, or a pattern of synthesised tones,
// on the default audio device (SDL2).
#pragma once

#include <atomic>

// Tones are synthesised as 16-bit mono samples at this rate.
constexpr int kToneSampleRate = 48000;

struct Tone {
    unsigned frequencyHz;  // 0 for a pause
    unsigned durationMs;
};

class IAlertSound {
public:
    virtual ~IAlertSound() = default;
    // Plays the named WAV file to its end and returns true, or returns false
    // at once when it cannot be played (no such file, not a WAV, no audio
    // device). A bare name is looked up in the working directory, beside the
    // program, then in the installed data folder; a name with a folder is
    // used as given. Both plays stop soon after *cancel becomes true (cancel
    // may be null) and then return true if the device had been opened.
    // Neither waits much longer than the sound lasts, even for a device that
    // never plays it out (that counts as false). One play runs at a time; a
    // second caller waits for the first.
    virtual bool PlayWaveFile(const char* name, const std::atomic<bool>* cancel) = 0;
    // Plays the tones and pauses one after another on one device; false when
    // no audio device opens.
    virtual bool PlayTones(const Tone* tones, int count, const std::atomic<bool>* cancel) = 0;
};

// The SDL2 implementation used by the program.
IAlertSound& DefaultAlertSound();
