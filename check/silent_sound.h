// SPDX-License-Identifier: MIT
// An alert sound that plays nothing: the headless mode never opens an audio
// device, and reports every play as done so no fallback tone or bell follows.
#pragma once

#include "platform/alert_sound.h"

class CSilentSound : public IAlertSound {
public:
    bool PlayWaveFile(const char*, const std::atomic<bool>*) override { return true; }
    bool PlayTones(const Tone*, int, const std::atomic<bool>*) override { return true; }
};
