// SPDX-License-Identifier: MIT
// The alert sound over SDL2: a WAV file or synthesised tones, each played on
// a device opened for that play alone.
#include "platform/alert_sound.h"

#include <SDL.h>

#include "platform/sdl_library.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "platform/audio_playback.h"
#include "platform/sound_file_lookup.h"
#include "platform/tone_synth.h"

namespace {

// The decoded samples of a WAV file, handed out in order.
class WaveSource : public IPcmSource {
public:
    // The bytes are not copied: the buffer has to stay valid until the play is over, so
    // PlayWaveFile frees it only after Play has returned.
    WaveSource(const uint8_t* data, size_t length) : m_data(data), m_length(length) {}
    size_t Fill(uint8_t* out, size_t bytes) override {
        // m_position never passes m_length, so the subtraction cannot wrap. With 100 bytes left
        // and 512 asked for, 100 are copied, and the short count tells the player that the sound
        // has ended.
        const size_t count = std::min(bytes, m_length - m_position);
        std::memcpy(out, m_data + m_position, count);
        m_position += count;
        return count;
    }

private:
    const uint8_t* m_data;
    size_t m_length;
    size_t m_position = 0;
};

// Renders through a stack buffer of 256 samples, so a request for 1024 bytes takes two rounds.
class ToneSource : public IPcmSource {
public:
    explicit ToneSource(ToneSynth& synth) : m_synth(synth) {}
    size_t Fill(uint8_t* out, size_t bytes) override {
        size_t written = 0;
        while (written + sizeof(int16_t) <= bytes) {
            int16_t chunk[256];
            const size_t wanted = std::min(std::size(chunk), (bytes - written) / sizeof(int16_t));
            const size_t rendered = m_synth.Render(chunk, wanted);
            std::memcpy(out + written, chunk, rendered * sizeof(int16_t));
            written += rendered * sizeof(int16_t);
            // The synthesiser has run out; the smaller byte total passes this on as the end of the
            // sound.
            if (rendered < wanted) {
                break;
            }
        }
        return written;
    }

private:
    ToneSynth& m_synth;
};

// Mono 16-bit samples at 48000 Hz make 96000 bytes a second, so 48000 bytes last 500 ms. The
// 64-bit product cannot overflow, and a rate of zero gives 0 instead of a division by zero.
uint64_t LengthMsOf(const SDL_AudioSpec& audioSpec, uint32_t bytes) {
    const uint64_t bytesPerSecond = static_cast<uint64_t>(SDL_AUDIO_BITSIZE(audioSpec.format) / 8) *
                                    audioSpec.channels * static_cast<uint64_t>(audioSpec.freq);
    return bytesPerSecond == 0 ? 0 : static_cast<uint64_t>(bytes) * 1000 / bytesPerSecond;
}

class SdlAlertSound : public IAlertSound {
public:
    bool PlayWaveFile(const char* name, const std::atomic<bool>* cancel) override {
        const std::string path = FindSoundFile(name != nullptr ? name : "", SoundSearchFolders());
        if (path.empty()) {
            return false;
        }
        // Taken before the file is loaded, because loading goes through SDL too.
        AudioSession session(cancel);
        if (!session.Acquired()) {
            return false;
        }
        const SdlLibrary* sdl = Sdl();
        if (sdl == nullptr) {
            return false;
        }
        SDL_AudioSpec audioSpec{};
        Uint8* samples = nullptr;
        Uint32 length = 0;
        SDL_RWops* file = sdl->RWFromFile(path.c_str(), "rb");
        // The argument 1 makes SDL close the file itself, whether or not the load succeeds.
        if (file == nullptr || sdl->LoadWAV_RW(file, 1, &audioSpec, &samples, &length) == nullptr) {
            return false;
        }
        WaveSource source(samples, length);
        const PlayOutcome outcome = session.Play(audioSpec, source, LengthMsOf(audioSpec, length));
        // Play has closed the device by now, so the audio thread no longer reads the samples.
        sdl->FreeWAV(samples);
        return outcome == PlayOutcome::kPlayed || outcome == PlayOutcome::kCancelled;
    }

    bool PlayTones(const Tone* tones, int count, const std::atomic<bool>* cancel) override {
        AudioSession session(cancel);
        if (!session.Acquired()) {
            return false;
        }
        ToneSynth synth(tones, count, kToneSampleRate);
        ToneSource source(synth);
        // Has to match what ToneSource writes: 16-bit samples in the machine's byte order, one
        // channel, at the synthesiser's rate.
        SDL_AudioSpec audioSpec{};
        audioSpec.freq = kToneSampleRate;
        audioSpec.format = AUDIO_S16SYS;
        audioSpec.channels = 1;
        const PlayOutcome outcome = session.Play(audioSpec, source, synth.LengthMs());
        return outcome == PlayOutcome::kPlayed || outcome == PlayOutcome::kCancelled;
    }
};

}  // namespace

// Built on the first call; later calls share the object.
IAlertSound& DefaultAlertSound() {
    static SdlAlertSound sound;
    return sound;
}
