// SPDX-License-Identifier: MIT
// What the check-cycle tests share: the in-memory window (this thread is its
// UI thread), a recording alert sound and an engine over both, plus a port
// on 127.0.0.1 that refuses every connection.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/watch_engine.h"
#include "engine/worker_thread.h"
#include "platform/alert_sound.h"
#include "tests/support/recording_window.h"

using namespace std::chrono_literals;

// Records what the worker asks to play. A wave can be made to play until
// the close cuts it short; onWaveStart runs on the worker as it starts.
class FakeSound : public IAlertSound {
public:
    bool waveResult = true;
    bool tonesResult = true;
    bool waveUntilCancel = false;
    std::function<void()> onWaveStart;

    bool PlayWaveFile(const char* name, const std::atomic<bool>* cancel) override {
        {
            std::lock_guard lock(m_mutex);
            m_waves.push_back(name);
        }
        if (onWaveStart) {
            onWaveStart();
        }
        if (waveUntilCancel) {
            // A sound far longer than any test; only the cancel flag ends it.
            const auto deadline = std::chrono::steady_clock::now() + 60s;
            while (!cancel->load() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(1ms);
            }
            return true;
        }
        return waveResult;
    }
    bool PlayTones(const Tone* tones, int count, const std::atomic<bool>*) override {
        std::lock_guard lock(m_mutex);
        m_toneCalls.emplace_back(tones, tones + count);
        return tonesResult;
    }
    std::vector<std::string> Waves() {
        std::lock_guard lock(m_mutex);
        return m_waves;
    }
    std::vector<std::vector<Tone>> ToneCalls() {
        std::lock_guard lock(m_mutex);
        return m_toneCalls;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_waves;
    std::vector<std::vector<Tone>> m_toneCalls;
};

// A TCP port on 127.0.0.1 that is bound but not listening: every connection
// is refused at once, and no other program can take the port meanwhile.
class RefusingPort {
public:
    RefusingPort() {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(m_socket, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
            getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
            m_port = ntohs(address.sin_port);
        }
    }
    ~RefusingPort() { close(m_socket); }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }

private:
    int m_socket = -1;
    int m_port = 0;
};

class CycleTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Every worker ends before the window and the engine go away.
        EXPECT_TRUE(RunWorkerToEnd());
        SetWorkerThreadCreate(nullptr);
    }

    // Carries out the running worker's calls until it has ended.
    bool RunWorkerToEnd() {
        return window.RunUntil([&] { return !engine.IsWorkerRunning(); }, 20s);
    }
    // Pumps the worker's calls until the status line has shown text.
    bool RunUntilStatus(const std::string& text) {
        return window.RunUntil([&] { return StatusShown(text); });
    }
    bool StatusShown(const std::string& text) const {
        for (const std::string& shown : window.m_statusHistory) {
            if (shown == text) {
                return true;
            }
        }
        return false;
    }

    CRecordingWindow window;
    FakeSound sound;
    CWatchEngine engine{window, &sound};
};
