// SPDX-License-Identifier: MIT
#include "tests/platform/audio/audio_test_support.h"

#include <cstring>
#include <filesystem>

namespace {

// Plays go to SDL's silent dummy driver unless the run names another driver,
// so the tests never sound through the speakers.
[[maybe_unused]] const bool kDummyDriverByDefault = [] {
    // The final 0 leaves a value already in the environment alone. This runs during static
    // initialisation, so a later ScopedEnv on the same variable records "dummy" as the old value
    // and puts that back, not an unset variable.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    return true;
}();

}  // namespace

// Members are built in declaration order, so m_path is ready when m_file takes its pointer.
// Destruction runs backwards: the three variables are restored before m_dir is destroyed.
DiskCapture::DiskCapture()
    : m_path(m_dir.File("capture.raw")),
      m_driver("SDL_AUDIODRIVER", "disk"),
      m_file("SDL_DISKAUDIOFILE", m_path.c_str()),
      // The driver's default pace: one buffer's length of time per buffer.
      m_delay("SDL_DISKAUDIODELAY", nullptr) {}

bool DiskCapture::DeviceOpened() const {
    return std::filesystem::exists(m_path);
}

std::vector<int16_t> DiskCapture::Samples() const {
    const std::string bytes = Bytes();
    // Integer division drops an odd last byte: 5 bytes give 2 samples, and the copy below takes 4
    // bytes.
    std::vector<int16_t> samples(bytes.size() / sizeof(int16_t));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(int16_t));
    return samples;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : m_name(name) {
    const char* old = std::getenv(name);
    // An unset variable and one set to nothing are different states; m_had keeps them apart for
    // the destructor.
    m_had = old != nullptr;
    // The copy must come before setenv or unsetenv, which may invalidate the pointer getenv
    // returned.
    m_old = m_had ? old : "";
    if (value != nullptr) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
}

ScopedEnv::~ScopedEnv() {
    if (m_had) {
        setenv(m_name.c_str(), m_old.c_str(), 1);
    } else {
        unsetenv(m_name.c_str());
    }
}

namespace {

void PutLittleEndian(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        // Lowest byte first whatever the machine's own order: 8000 is 0x1f40, so two bytes come
        // out as 40 1f.
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    }
}

}  // namespace

std::string MakeWave(int rate, int channels, int bitsPerSample, const std::string& data) {
    // Bytes in one frame over all channels: 2 channels of 16 bits give 4, and at 22050 Hz the byte
    // rate below is 88200.
    const uint32_t blockAlign = static_cast<uint32_t>(channels * bitsPerSample / 8);
    std::string wave = "RIFF";
    // The RIFF size counts what follows its own field: 36 header bytes (8 + 4 + 16 + 4 + 4) plus
    // the data, so 800 data bytes give 836.
    PutLittleEndian(wave, static_cast<uint32_t>(36 + data.size()), 4);
    wave += "WAVEfmt ";
    PutLittleEndian(wave, 16, 4);
    PutLittleEndian(wave, 1, 2);  // PCM
    PutLittleEndian(wave, static_cast<uint32_t>(channels), 2);
    PutLittleEndian(wave, static_cast<uint32_t>(rate), 4);
    PutLittleEndian(wave, static_cast<uint32_t>(rate) * blockAlign, 4);
    PutLittleEndian(wave, blockAlign, 2);
    PutLittleEndian(wave, static_cast<uint32_t>(bitsPerSample), 2);
    wave += "data";
    PutLittleEndian(wave, static_cast<uint32_t>(data.size()), 4);
    return wave + data;
}

std::string NoiseBytes(size_t count) {
    std::string bytes(count, '\0');
    uint32_t state = 0x12345678u;
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        // The product wraps modulo 2^32 by design. The top byte is taken because the low bits of
        // such a generator repeat after short cycles.
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}
