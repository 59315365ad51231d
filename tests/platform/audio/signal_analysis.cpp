// SPDX-License-Identifier: MIT
#include "tests/platform/audio/signal_analysis.h"

#include <cmath>
#include <cstdlib>
#include <numbers>

// Finds the loud stretches in a capture and measures the pitch inside one of them.
// FindSoundSegments walks the samples once, extending the last stretch or starting a new one, and
// gives an empty list when nothing is loud enough. A stretch's bounds can then go to
// PeakFrequency, which tries frequencies in a coarse and then a fine sweep. Each frequency tried
// costs a full GoertzelPower pass over the range, so the time grows with range length times number
// of steps.
std::vector<SoundSegment> FindSoundSegments(const std::vector<int16_t>& samples, int threshold,
                                            size_t bridge) {
    std::vector<SoundSegment> segments;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(static_cast<int>(samples[i])) <= threshold) {
            continue;
        }
        // `end` is exclusive, so the difference is the count of quiet samples between. With end 10
        // and bridge 5, a loud sample at 15 joins the stretch and one at 16 starts another.
        if (!segments.empty() && i - segments.back().end <= bridge) {
            segments.back().end = i + 1;
        } else {
            segments.push_back({i, i + 1});
        }
    }
    return segments;
}

namespace {

double GoertzelPower(const std::vector<int16_t>& samples, size_t begin, size_t end, int rate,
                     double frequency) {
    const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * frequency / rate);
    const double length = static_cast<double>(end - begin);
    double previous = 0.0;
    double beforePrevious = 0.0;
    for (size_t i = begin; i < end; ++i) {
        // The Hann window fades the range to zero at both ends, so a tone cut in mid-cycle spreads
        // less into neighbouring frequencies.
        const double window =
            0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i - begin) / length);
        const double current = window * samples[i] + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    // The squared magnitude follows from the last two filter states alone; phase plays no part.
    return previous * previous + beforePrevious * beforePrevious -
           coefficient * previous * beforePrevious;
}

double BestIn(const std::vector<int16_t>& samples, size_t begin, size_t end, int rate, double low,
              double high, double step) {
    double best = low;
    // Below any real power, so the first frequency is taken at once. Ties keep the lower
    // frequency.
    double bestPower = -1.0;
    for (double frequency = low; frequency <= high; frequency += step) {
        const double power = GoertzelPower(samples, begin, end, rate, frequency);
        if (power > bestPower) {
            bestPower = power;
            best = frequency;
        }
    }
    return best;
}

}  // namespace

double PeakFrequency(const std::vector<int16_t>& samples, size_t begin, size_t end, int rate,
                     double lowHz, double highHz) {
    // One hertz is fine enough to land on the right peak: the response of a 30 ms range is tens of
    // hertz wide. A winner of 1500 is then searched again from 1499 to 1501.
    const double coarse = BestIn(samples, begin, end, rate, lowHz, highHz, 1.0);
    return BestIn(samples, begin, end, rate, coarse - 1.0, coarse + 1.0, 0.01);
}
