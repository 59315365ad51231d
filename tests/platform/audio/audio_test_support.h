// SPDX-License-Identifier: MIT
// Helpers for the sound tests: capturing what plays through SDL's disk audio
// driver, writing small WAV files, and calls that may not hang.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"

// Sets an environment variable (or, for null, removes it) for one scope and
// puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    bool m_had;
    std::string m_old;
};

// Points SDL at its disk driver for one test: whatever plays is written, raw
// and in real time, to a file in a temporary folder. SDL reads the variables
// each time the audio subsystem starts, and every play starts it anew.
class DiskCapture {
public:
    DiskCapture();
    DiskCapture(const DiskCapture&) = delete;
    DiskCapture& operator=(const DiskCapture&) = delete;

    const std::string& Path() const { return m_path; }
    const TempDir& Dir() const { return m_dir; }
    // True once a device has been opened (the driver creates the file then).
    bool DeviceOpened() const;
    std::string Bytes() const { return TempDir::Read(m_path); }
    // The capture read as 16-bit samples in the machine's byte order.
    std::vector<int16_t> Samples() const;

private:
    TempDir m_dir;
    std::string m_path;
    ScopedEnv m_driver;
    ScopedEnv m_file;
    ScopedEnv m_delay;
};

// A RIFF/WAVE file of little-endian PCM holding `data`.
std::string MakeWave(int rate, int channels, int bitsPerSample, const std::string& data);
// `count` bytes of deterministic noise that no silence padding can mimic.
std::string NoiseBytes(size_t count);

// Runs `call` on its own thread and waits for it at most `limit`. A call
// that does not return in time ends the test program, so no test hangs.
template <class Call>
auto CallWithin(std::chrono::milliseconds limit, Call call) -> decltype(call()) {
    std::packaged_task<decltype(call())()> task(std::move(call));
    auto result = task.get_future();
    std::thread runner(std::move(task));
    if (result.wait_for(limit) != std::future_status::ready) {
        std::fprintf(stderr, "a sound call did not return within %lld ms\n",
                     static_cast<long long>(limit.count()));
        std::fflush(stderr);
        std::_Exit(1);
    }
    runner.join();
    return result.get();
}
