// SPDX-License-Identifier: MIT
// The main window's saves before its close: soon after every change to what
// the settings file holds, when the desktop session ends, and the end of the
// window on a signal.
#include <QGuiApplication>
#include <algorithm>
#include <cstdio>

#include "app/window/owned_windows.h"
#include "app/window/watch_dialog.h"

#if QT_CONFIG(sessionmanager)
#include <QSessionManager>
#endif

namespace {

// How long the changes must have settled before they are saved: about a
// second, or TOLVANE_AUTOSAVE_MS milliseconds when that is set to a
// positive number (a testing aid: a long delay leaves the saving to the
// close alone).
int AutosaveDelayMs() {
    const int fromEnvironment = qEnvironmentVariableIntValue("TOLVANE_AUTOSAVE_MS");
    return fromEnvironment > 0 ? fromEnvironment : 1000;
}

}  // namespace

void CWatchDialog::ConnectSaving() {
    m_autosaveTimer.setSingleShot(true);
    m_autosaveDelayMs = AutosaveDelayMs();
    connect(&m_autosaveTimer, &QTimer::timeout, this, &CWatchDialog::Autosave);
#if QT_CONFIG(sessionmanager)
    // The session is about to end (log out, shut down): whatever it does to
    // the program next, the settings are on disk.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) {
        m_autosaveTimer.stop();
        Autosave();
    });
#endif
}

void CWatchDialog::SettingsChanged() {
    if (!m_autosaveArmed || m_closing || m_settingsSaved) {
        return;
    }
    // Again from the start at each change, so that a burst of changes is
    // one save; but never later than twice the delay after the first
    // change not yet saved, however many follow it.
    if (!m_unsavedSince.isValid()) {
        m_unsavedSince.start();
    }
    const qint64 untilBound = 2 * qint64{m_autosaveDelayMs} - m_unsavedSince.elapsed();
    m_autosaveTimer.start(static_cast<int>(std::clamp<qint64>(untilBound, 0, m_autosaveDelayMs)));
}

void CWatchDialog::Autosave() {
    // The close writes the file itself, and once it has nothing writes it
    // again. A save that would change nothing writes nothing.
    if (m_closing || m_settingsSaved || !m_autosaveArmed) {
        return;
    }
    m_unsavedSince.invalidate();  // a change from now on is the first unsaved one
    if (m_engine.SaveSettings()) {
        m_autosaveFailed = false;
        return;
    }
    // Said once; the close offers a failed save again in a message box.
    if (!m_autosaveFailed) {
        std::fprintf(stderr, "tolvane: the settings file %s could not be saved; trying again\n",
                     m_engine.SettingsPath().c_str());
        m_autosaveFailed = true;
    }
}

void CWatchDialog::EndAsClosed() {
    if (!m_started) {
        // The initialisation still runs (a box of it is up): the box is
        // answered as Esc would answer it; the close follows the start.
        m_endRequested = true;
        for (QWidget* open : OpenOwnedDialogs(this)) {
            if (auto* dialog = qobject_cast<QDialog*>(open)) {
                dialog->done(QDialog::Rejected);
            }
        }
        return;
    }
    // As Quit in the tray menu: the dialogs the window has open (those hidden
    // with it behind its icon too) are rejected first, then the close.
    QuitFromTray();
}
