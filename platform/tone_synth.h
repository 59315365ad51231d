// SPDX-License-Identifier: MIT
// Renders a pattern of tones and pauses as 16-bit mono samples, piece by
// piece as the audio device asks for them, so a pattern of any length needs
// no buffer of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/alert_sound.h"

class ToneSynth {
public:
    ToneSynth(const Tone* tones, int count, int sampleRate);

    // Writes the next samples, at most `count`; fewer only at the end of
    // the pattern. Returns how many were written.
    size_t Render(int16_t* out, size_t count);
    // The length of the whole pattern in milliseconds.
    uint64_t LengthMs() const;

private:
    uint64_t SamplesOf(const Tone& tone) const;
    double SampleAt(const Tone& tone, uint64_t n, uint64_t total) const;

    const Tone* m_tones;
    int m_count;
    int m_rate;
    int m_index = 0;          // tone being rendered
    uint64_t m_position = 0;  // sample within that tone
};
