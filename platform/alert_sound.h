// Plays the alert: a WAV file to its end, or a pattern of synthesised tones,
// on the default audio device (SDL2).
#pragma once

#include <atomic>

struct Tone {
    unsigned frequencyHz;  // 0 for a pause
    unsigned durationMs;
};

class IAlertSound {
public:
    virtual ~IAlertSound() = default;
    // Plays the named WAV file to its end and returns true, or returns false
    // at once when it cannot be played. A bare name is looked up in the
    // working directory, beside the program, then in the installed data folder.
    virtual bool PlayWaveFile(const char* name, const std::atomic<bool>* cancel) = 0;
    // Plays the tones one after another; false when no audio device opens.
    virtual bool PlayTones(const Tone* tones, int count, const std::atomic<bool>* cancel) = 0;
};

// The SDL2 implementation used by the program.
IAlertSound& DefaultAlertSound();
