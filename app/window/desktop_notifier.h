// SPDX-License-Identifier: MIT
// Desktop notifications of the main window: through the desktop's
// notification service on the session bus where one runs, else as a
// balloon of the notification icon. A click on either is reported as
// Clicked().
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QSet>
#include <QString>
#include <string>
#include <vector>

#include "engine/watch_window.h"

class QSystemTrayIcon;

// The body that names the changed entries (their stored bytes): at most
// five names, then how many more there are.
QString ChangedEntriesText(const std::vector<std::string>& names);
// The same, each name followed by a quote of the first line its page added
// (cut to about 100 characters), one entry a line. Without any such line,
// the names alone as above.
QString ChangedEntriesText(const std::vector<ChangedEntryNote>& entries);

class CDesktopNotifier : public QObject {
    Q_OBJECT

public:
    // On the session bus (connected now), or on bus.
    explicit CDesktopNotifier(QObject* parent = nullptr);
    CDesktopNotifier(const QDBusConnection& bus, QObject* parent);

    // Shows title and body. balloonIcon shows them where no notification
    // service answers; it must be in the notification area to do so. Every
    // call on the bus is asynchronous and bounded: a bus or a service that
    // never answers never holds the caller's thread.
    void Show(const QString& title, const QString& body, QSystemTrayIcon& balloonIcon);

signals:
    void Clicked();

private slots:
    void OnActionInvoked(uint id, const QString& actionKey);
    void OnNotificationClosed(uint id, uint reason);

private:
    // Whether a notification service runs, or the bus would start one;
    // then ask runs, else the balloon shows.
    void FindService(const QString& title, const QString& body, QSystemTrayIcon& balloonIcon);
    void AskCapabilities(const QString& title, const QString& body, QSystemTrayIcon& balloonIcon);
    void SendToService(const QString& title, const QString& body, bool markup,
                       QSystemTrayIcon& balloonIcon);

    QDBusConnection m_bus;
    bool m_listening = false;
    QSet<uint> m_shown;  // ids of our notifications still open
};
