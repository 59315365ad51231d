#include "platform/alert_sound.h"

// Not written yet.
namespace {
class NoSound : public IAlertSound {
public:
    bool PlayWaveFile(const char*, const std::atomic<bool>*) override { return false; }
    bool PlayTones(const Tone*, int, const std::atomic<bool>*) override { return false; }
};
}  // namespace

IAlertSound& DefaultAlertSound() {
    static NoSound sound;
    return sound;
}
