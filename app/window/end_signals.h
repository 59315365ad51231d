// SPDX-License-Identifier: MIT
// SIGTERM, SIGHUP and SIGINT (the session's end, a closed terminal, Ctrl+C)
// turned into a call on the UI thread. A signal handler may do next to
// nothing safely, so it only writes a byte into a pipe; the event loop
// watches the pipe's other end and makes the call there.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

class QSocketNotifier;

class CEndSignals : public QObject {
    Q_OBJECT

public:
    // Catches the three signals from now on; each one that arrives calls
    // onSignal (once set) on the UI thread, from the event loop. Signals
    // that came before the call was set are handed over when it is.
    CEndSignals();
    // Gives the signals back their earlier handling.
    ~CEndSignals() override;
    CEndSignals(const CEndSignals&) = delete;
    CEndSignals& operator=(const CEndSignals&) = delete;

    void OnSignal(std::function<void()> onSignal);
    // Whether the handlers could be put in place.
    bool Active() const { return m_notifier != nullptr; }

private:
    void Drain();

    std::unique_ptr<QSocketNotifier> m_notifier;
    std::function<void()> m_onSignal;
    int m_pending = 0;  // signals that came before m_onSignal was set
};
