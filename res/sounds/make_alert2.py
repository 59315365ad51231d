#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes alert2.wav, Tolvane's default alert: a soft two-note chime.

Two bell-like notes a fifth apart (A5, then E6), each a few decaying
partials with a short attack, so the sound is clear without being harsh.
Uses only the standard library and is deterministic: running it again
gives the same bytes.

    python3 make_alert2.py [output.wav]
"""

import math
import struct
import sys
import wave

RATE = 44100
LENGTH_S = 0.85
PEAK = 0.6  # of full scale
ATTACK_S = 0.004
FADE_OUT_S = 0.06

# (start in seconds, fundamental in Hz)
NOTES = [(0.0, 880.0), (0.17, 1318.51)]
# (multiple of the fundamental, level, decay time constant in seconds)
PARTIALS = [(1.0, 1.0, 0.22), (2.0, 0.28, 0.12), (3.0, 0.10, 0.07), (4.2, 0.04, 0.05)]


def sample(t):
    value = 0.0
    for start, freq in NOTES:
        local = t - start
        if local < 0.0:
            continue
        attack = min(1.0, local / ATTACK_S)
        attack = 0.5 - 0.5 * math.cos(math.pi * attack)
        for multiple, level, decay in PARTIALS:
            value += (attack * level * math.exp(-local / decay) *
                      math.sin(2.0 * math.pi * freq * multiple * local))
    return value


def main():
    out_path = sys.argv[1] if len(sys.argv) > 1 else "alert2.wav"
    count = int(RATE * LENGTH_S)
    fade_count = int(RATE * FADE_OUT_S)
    raw = [sample(n / RATE) for n in range(count)]
    for k in range(fade_count):
        raw[count - fade_count + k] *= 0.5 + 0.5 * math.cos(math.pi * k / fade_count)
    raw[-1] = 0.0
    scale = PEAK * 32767.0 / max(abs(v) for v in raw)
    frames = b"".join(struct.pack("<h", int(round(v * scale))) for v in raw)
    with wave.open(out_path, "wb") as wav:
        wav.setnchannels(1)
        wav.setsampwidth(2)
        wav.setframerate(RATE)
        wav.writeframes(frames)


if __name__ == "__main__":
    main()
