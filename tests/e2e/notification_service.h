// SPDX-License-Identifier: MIT
// A desktop notification service of the test's own, on a session bus the
// test started: it records every Notify call and can report a click on a
// notification as a notification service does. It answers on a thread of
// its own, so the test may wait without handling events.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <vector>

class NotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Call {
        QString appName;
        QString summary;
        QString body;
        QStringList actions;
        uint id;
    };

    NotificationService() = default;
    ~NotificationService() override;

    // Takes the service's name on the bus at address; false when it could not.
    bool Register(const QString& address);
    std::vector<Call> Calls() const;
    // A click on notification id, as the service reports it.
    void Click(uint id);

public slots:
    QStringList GetCapabilities();
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int expireTimeout);
    void CloseNotification(uint id);
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);

signals:
    void ActionInvoked(uint id, const QString& actionKey);
    void NotificationClosed(uint id, uint reason);

private:
    QString m_connectionName;
    std::vector<Call> m_calls;
};
