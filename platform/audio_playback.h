// SPDX-License-Identifier: MIT
// One play on the default audio device through SDL2. The audio subsystem is
// started for the play and shut down after it, so no audio thread and no
// open device remain while the program waits for the next alert. Plays are
// serialised within the program, so SDL is only ever set up by one thread
// at a time, whichever thread that is.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

// Supplies the samples of one play in the format it was opened with.
class IPcmSource {
public:
    virtual ~IPcmSource() = default;
    // Writes up to `bytes` bytes; fewer (or none) once the sound has ended.
    // Called on SDL's audio thread.
    virtual size_t Fill(uint8_t* out, size_t bytes) = 0;
};

enum class PlayOutcome {
    kPlayed,     // played to its end
    kCancelled,  // cut short because the cancel flag was set
    kNoDevice,   // the audio subsystem or the device could not be opened
    kStalled,    // the device did not play it out in time
};

// Holds the program's one audio session: taking it waits for any other play
// to end (or for the cancel flag). Loading a file needs no device, so it is
// done first and a bad file fails without opening one.
class AudioSession {
public:
    explicit AudioSession(const std::atomic<bool>* cancel);
    ~AudioSession();
    AudioSession(const AudioSession&) = delete;
    AudioSession& operator=(const AudioSession&) = delete;

    // False when the cancel flag was set while waiting for another play.
    bool Acquired() const { return m_acquired; }

    // Opens a device for `format` (freq, format and channels are used; SDL
    // converts to what the hardware takes), plays `source` to its end and
    // closes the device. `lengthMs` bounds the wait.
    PlayOutcome Play(const SDL_AudioSpec& format, IPcmSource& source, uint64_t lengthMs);

private:
    const std::atomic<bool>* m_cancel;
    bool m_acquired = false;
};
