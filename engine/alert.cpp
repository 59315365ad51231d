// SPDX-License-Identifier: MIT
// The alert at the end of a pass: the WAV file, else the beep pattern, else
// the desktop's bell.
#include <iterator>
#include <string>

#include "engine/watch_engine.h"
#include "platform/alert_sound.h"

namespace {

constexpr Tone kBeepPattern[] = {
    {1500, 50}, {0, 70}, {50, 100}, {0, 70}, {1500, 50}, {0, 70},
};

}  // namespace

void CWatchEngine::PlayAlert() {
    int useSound = 0;
    std::string soundName;
    CallOnUi([&] {
        useSound = m_useSound;
        soundName = m_alertSoundName;
    });
    if (useSound == 0) {
        return;
    }
    // Both wait for the sound to end; a close cuts them short.
    if (m_sound->PlayWaveFile(soundName.c_str(), &m_cancel) || m_cancel) {
        return;
    }
    if (m_sound->PlayTones(kBeepPattern, static_cast<int>(std::size(kBeepPattern)), &m_cancel) ||
        m_cancel) {
        return;
    }
    CallOnUi([&] { m_window.RingBell(); });
}
