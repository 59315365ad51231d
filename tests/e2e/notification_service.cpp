// SPDX-License-Identifier: MIT
#include "tests/e2e/notification_service.h"

// Records the notifications sent to it over D-Bus: Register exports the object, Notify appends to
// m_calls, Calls hands out a copy, and Click emits the signal that the connection relays to the
// bus.
NotificationService::~NotificationService() {
    if (!m_connectionName.isEmpty()) {
        QDBusConnection::disconnectFromBus(m_connectionName);
    }
}

bool NotificationService::Register(const QString& address) {
    m_connectionName = "tests-notifications";
    QDBusConnection bus = QDBusConnection::connectToBus(address, m_connectionName);
    // The object is exported before the name is claimed, so a client that finds the name finds the
    // object too.
    return bus.isConnected() &&
           bus.registerObject(
               "/org/freedesktop/Notifications", this,
               QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
           bus.registerService("org.freedesktop.Notifications");
}

std::vector<NotificationService::Call> NotificationService::Calls() const {
    return m_calls;
}

void NotificationService::Click(uint id) {
    emit ActionInvoked(id, "default");
}

QStringList NotificationService::GetCapabilities() {
    return {"actions", "body"};
}

uint NotificationService::Notify(const QString& appName, uint, const QString&,
                                 const QString& summary, const QString& body,
                                 const QStringList& actions, const QVariantMap&, int) {
    // Entries are never removed, so ids stay unique: the first call gets 1, and id 3 is
    // m_calls[2].
    const uint id = static_cast<uint>(m_calls.size()) + 1;
    m_calls.push_back({appName, summary, body, actions, id});
    return id;
}

void NotificationService::CloseNotification(uint) {}

QString NotificationService::GetServerInformation(QString& vendor, QString& version,
                                                  QString& specVersion) {
    // QtDBus replies with the return value first, then these reference parameters in order.
    vendor = "tests";
    version = "1";
    specVersion = "1.2";
    return "tests";
}
