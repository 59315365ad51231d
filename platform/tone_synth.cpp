// SPDX-License-Identifier: MIT
#include "platform/tone_synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// A third of full scale: clearly heard, never harsh.
constexpr double kLevel = 0.33 * 32767.0;
// Each tone fades in and out over this long so its edges do not click.
constexpr double kFadeMs = 4.0;

// A soft square: the first odd partials of a square wave, the upper ones
// damped, so the low tones stay audible on small speakers without buzzing.
constexpr struct {
    int multiple;
    double level;
} kPartials[] = {{1, 1.0}, {3, 1.0 / 6.0}, {5, 1.0 / 20.0}};

}  // namespace

ToneSynth::ToneSynth(const Tone* tones, int count, int sampleRate)
    : m_tones(tones), m_count(tones != nullptr ? std::max(count, 0) : 0), m_rate(sampleRate) {}

uint64_t ToneSynth::SamplesOf(const Tone& tone) const {
    return static_cast<uint64_t>(tone.durationMs) * static_cast<uint64_t>(m_rate) / 1000;
}

uint64_t ToneSynth::LengthMs() const {
    uint64_t total = 0;
    for (int i = 0; i < m_count; ++i) {
        total += m_tones[i].durationMs;
    }
    return total;
}

double ToneSynth::SampleAt(const Tone& tone, uint64_t n, uint64_t total) const {
    const double nyquist = m_rate / 2.0;
    const double t = static_cast<double>(n) / m_rate;
    double value = 0.0;
    for (const auto& partial : kPartials) {
        const double frequency = static_cast<double>(tone.frequencyHz) * partial.multiple;
        if (frequency < nyquist) {
            value += partial.level * std::sin(2.0 * std::numbers::pi * frequency * t);
        }
    }
    // Raised-cosine fade at both ends, never longer than a quarter of the tone.
    const double fade = std::min(kFadeMs * m_rate / 1000.0, static_cast<double>(total) / 4.0);
    const double edge = static_cast<double>(std::min(n, total - 1 - n));
    if (edge < fade) {
        value *= 0.5 - 0.5 * std::cos(std::numbers::pi * edge / fade);
    }
    return value * kLevel;
}

size_t ToneSynth::Render(int16_t* out, size_t count) {
    size_t written = 0;
    while (written < count && m_index < m_count) {
        const Tone& tone = m_tones[m_index];
        const uint64_t total = SamplesOf(tone);
        if (m_position >= total) {
            ++m_index;
            m_position = 0;
            continue;
        }
        const size_t run =
            static_cast<size_t>(std::min<uint64_t>(total - m_position, count - written));
        for (size_t k = 0; k < run; ++k) {
            out[written + k] =
                tone.frequencyHz == 0
                    ? 0
                    : static_cast<int16_t>(std::lround(SampleAt(tone, m_position + k, total)));
        }
        written += run;
        m_position += run;
    }
    return written;
}
