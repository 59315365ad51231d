// SPDX-License-Identifier: MIT
// Measuring captured sound: where the tones are and what frequency each has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A stretch of sound, in samples: [begin, end).
struct SoundSegment {
    size_t begin;
    size_t end;
};

// The stretches where the magnitude exceeds `threshold`; quiet gaps shorter
// than `bridge` samples (a tone's own zero crossings) do not split one.
std::vector<SoundSegment> FindSoundSegments(const std::vector<int16_t>& samples, int threshold,
                                            size_t bridge);

// The frequency in [lowHz, highHz] where a Hann-windowed Goertzel filter over
// samples[begin, end) responds most, found to a hundredth of a hertz.
double PeakFrequency(const std::vector<int16_t>& samples, size_t begin, size_t end, int rate,
                     double lowHz, double highHz);
