// SPDX-License-Identifier: MIT
#include "platform/audio_playback.h"

#include "platform/sdl_library.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace {

// Small buffers: little latency, and closing the device is quick.
constexpr Uint16 kBufferSamples = 512;
// Buffers the device is given after the sound's last one, so that buffer has
// left the hardware before the device is closed.
constexpr int kTailBuffers = 2;
// Time a device may take beyond the sound's length before it counts as stuck.
constexpr auto kStartupAllowance = std::chrono::milliseconds(2000);
// How often a waiting play looks at the cancel flag.
constexpr auto kCancelPoll = std::chrono::milliseconds(10);
// No play waits longer than a day, whatever length it claims.
constexpr uint64_t kLongestPlayMs = 24ull * 60 * 60 * 1000;

// The one audio session of the program: busy while a play holds it.
std::mutex g_sessionMutex;
std::condition_variable g_sessionFreed;
bool g_sessionBusy = false;

bool IsSet(const std::atomic<bool>* flag) {
    return flag != nullptr && flag->load();
}

// Shared between the waiting thread and SDL's audio thread.
struct Playback {
    IPcmSource* source = nullptr;
    uint8_t silence = 0;
    std::mutex mutex;
    std::condition_variable progressed;
    bool sourceEnded = false;
    int buffersAfterEnd = 0;

    bool Finished() const { return sourceEnded && buffersAfterEnd >= kTailBuffers; }
};

void SDLCALL FeedDevice(void* userdata, Uint8* stream, int length) {
    auto* playback = static_cast<Playback*>(userdata);
    const size_t bytes = length > 0 ? static_cast<size_t>(length) : 0;
    std::lock_guard lock(playback->mutex);
    size_t written = 0;
    if (playback->sourceEnded) {
        ++playback->buffersAfterEnd;
    } else {
        written = playback->source->Fill(stream, bytes);
        playback->sourceEnded = written < bytes;
    }
    std::memset(stream + written, playback->silence, bytes - written);
    playback->progressed.notify_all();
}

}  // namespace

AudioSession::AudioSession(const std::atomic<bool>* cancel) : m_cancel(cancel) {
    std::unique_lock lock(g_sessionMutex);
    while (g_sessionBusy) {
        if (IsSet(m_cancel)) {
            return;
        }
        g_sessionFreed.wait_for(lock, kCancelPoll);
    }
    g_sessionBusy = true;
    m_acquired = true;
}

AudioSession::~AudioSession() {
    if (m_acquired) {
        // SDL keeps its error text per thread; the plays run on short-lived
        // workers, so free it here or every such thread leaves it behind.
        if (const SdlLibrary* sdl = Sdl()) {
            sdl->TLSCleanup();
        }
        {
            std::lock_guard lock(g_sessionMutex);
            g_sessionBusy = false;
        }
        g_sessionFreed.notify_one();
    }
}

PlayOutcome AudioSession::Play(const SDL_AudioSpec& format, IPcmSource& source, uint64_t lengthMs) {
    if (!m_acquired || IsSet(m_cancel)) {
        return PlayOutcome::kCancelled;
    }
    const SdlLibrary* sdl = Sdl();
    if (sdl == nullptr) {
        return PlayOutcome::kNoDevice;
    }
    // SDL must not take over Ctrl+C and the termination signal while a sound plays.
    sdl->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    sdl->SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Tolvane");
    if (sdl->InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return PlayOutcome::kNoDevice;
    }

    Playback playback;
    playback.source = &source;
    playback.silence = format.format == AUDIO_U8 ? 0x80 : 0;
    SDL_AudioSpec wanted{};
    wanted.freq = format.freq;
    wanted.format = format.format;
    wanted.channels = format.channels;
    wanted.samples = kBufferSamples;
    wanted.callback = FeedDevice;
    wanted.userdata = &playback;
    SDL_AudioSpec obtained{};
    const SDL_AudioDeviceID device = sdl->OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device == 0) {
        sdl->QuitSubSystem(SDL_INIT_AUDIO);
        return PlayOutcome::kNoDevice;
    }
    sdl->PauseAudioDevice(device, 0);

    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(std::min(lengthMs, kLongestPlayMs)) +
                          kStartupAllowance;
    PlayOutcome outcome = PlayOutcome::kPlayed;
    {
        std::unique_lock lock(playback.mutex);
        while (!playback.Finished()) {
            if (IsSet(m_cancel)) {
                outcome = PlayOutcome::kCancelled;
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                outcome = PlayOutcome::kStalled;
                break;
            }
            playback.progressed.wait_for(lock, kCancelPoll);
        }
    }
    // Closing joins SDL's audio thread, which takes the playback's lock:
    // never close while holding it.
    sdl->CloseAudioDevice(device);
    sdl->QuitSubSystem(SDL_INIT_AUDIO);
    return outcome;
}
