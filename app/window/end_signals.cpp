// SPDX-License-Identifier: MIT
#include "app/window/end_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT};

// The pipe's ends; -1 while no handler is in place. Written before the
// handlers go in and after they are gone, read by the handler.
int g_pipeRead = -1;
volatile sig_atomic_t g_pipeWrite = -1;
struct sigaction g_previous[3];

extern "C" void OnEndSignal(int /*signal*/) {
    const int savedErrno = errno;
    const char byte = 1;
    // Non-blocking: with the pipe full, the signals already in it say enough.
    if (g_pipeWrite >= 0) {
        (void)!::write(g_pipeWrite, &byte, 1);
    }
    errno = savedErrno;
}

}  // namespace

CEndSignals::CEndSignals() {
    int ends[2];
    if (g_pipeRead >= 0 || ::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;  // one catcher per process
    }
    g_pipeRead = ends[0];
    g_pipeWrite = ends[1];
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    // Restarted: a signal during the save never cuts a write short.
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kEndSignals); ++i) {
        sigaction(kEndSignals[i], &action, &g_previous[i]);
    }
    m_notifier = std::make_unique<QSocketNotifier>(g_pipeRead, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &CEndSignals::Drain);
}

CEndSignals::~CEndSignals() {
    if (m_notifier == nullptr) {
        return;
    }
    for (size_t i = 0; i < std::size(kEndSignals); ++i) {
        sigaction(kEndSignals[i], &g_previous[i], nullptr);
    }
    m_notifier.reset();
    const int writeEnd = g_pipeWrite;
    g_pipeWrite = -1;
    ::close(writeEnd);
    ::close(g_pipeRead);
    g_pipeRead = -1;
}

void CEndSignals::OnSignal(std::function<void()> onSignal) {
    m_onSignal = std::move(onSignal);
    for (; m_pending > 0 && m_onSignal; --m_pending) {
        m_onSignal();
    }
}

void CEndSignals::Drain() {
    char bytes[64];
    ssize_t count = 0;
    while ((count = ::read(g_pipeRead, bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < count; ++i) {
            if (m_onSignal) {
                m_onSignal();
            } else {
                ++m_pending;
            }
        }
    }
}
