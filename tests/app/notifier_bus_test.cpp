// SPDX-License-Identifier: MIT
// The desktop notification on a bus that does not answer: a bus daemon that
// has stopped, or a notification service that takes every call and answers
// none. Neither holds the window's thread, and a service that never answers
// is not sent the notification as well.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

#include "app/window/desktop_notifier.h"
#include "tests/support/process_group.h"

namespace {

// Takes the notification service's calls and never answers them.
class CSilentService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    int capabilityCalls = 0;
    int notifyCalls = 0;

public slots:
    QStringList GetCapabilities(const QDBusMessage& call) {
        ++capabilityCalls;
        call.setDelayedReply(true);
        return {};
    }
    uint Notify(const QString&, uint, const QString&, const QString&, const QString&,
                const QStringList&, const QVariantMap&, int, const QDBusMessage& call) {
        ++notifyCalls;
        call.setDelayedReply(true);
        return 0;
    }
};

TEST(NotifierBusTest, ABusOrAServiceThatNeverAnswersDoesNotHoldTheCaller) {
    for (const bool busStopped : {true, false}) {
        SCOPED_TRACE(busStopped ? "the bus daemon stopped" : "a service that never answers");
        QTemporaryDir dir;
        ProcessGroup group;
        QProcess daemon;
        daemon.setChildProcessModifier([id = group.Id()] { ProcessGroup::Join(id); });
        const QString socket = dir.filePath("bus");
        daemon.start("dbus-daemon", {"--session", "--nofork", "--address=unix:path=" + socket});
        ASSERT_TRUE(daemon.waitForStarted());
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(socket); }, 10000));
        const QString name = QStringLiteral("notifier-bus-%1").arg(busStopped);
        const QString serviceName = name + QStringLiteral("-service");
        {
            QDBusConnection bus = QDBusConnection::connectToBus("unix:path=" + socket, name);
            QDBusConnection serviceBus =
                QDBusConnection::connectToBus("unix:path=" + socket, serviceName);
            ASSERT_TRUE(bus.isConnected());
            CSilentService service;
            ASSERT_TRUE(serviceBus.registerService("org.freedesktop.Notifications"));
            ASSERT_TRUE(serviceBus.registerObject("/org/freedesktop/Notifications", &service,
                                                  QDBusConnection::ExportAllSlots));
            const pid_t daemonId = static_cast<pid_t>(daemon.processId());
            if (busStopped) {
                ::kill(daemonId, SIGSTOP);
            }
            // Wakes a stopped bus should the call hold this thread for long:
            // then the bus's own timeout (25 s a call) would have been waited.
            std::mutex mutex;
            std::condition_variable returned;
            bool done = false;
            std::atomic<bool> woken{false};
            std::thread watchdog([&] {
                std::unique_lock<std::mutex> lock(mutex);
                if (!returned.wait_for(lock, std::chrono::seconds(10), [&] { return done; })) {
                    woken = true;
                    ::kill(daemonId, SIGCONT);
                }
            });
            QSystemTrayIcon icon;  // never shown: the balloon goes nowhere
            CDesktopNotifier notifier(bus, nullptr);
            notifier.Show("Tolvane", "Changed: a page", icon);
            {
                const std::lock_guard<std::mutex> lock(mutex);
                done = true;
            }
            returned.notify_one();
            watchdog.join();
            EXPECT_FALSE(woken) << "the notification waited on the bus";
            // Past the notifier's reply bounds the window's loop still runs,
            // and nothing more is sent to a service that did not answer.
            QTest::qWait(6000);
            if (!busStopped) {
                EXPECT_EQ(service.capabilityCalls, 1);
                EXPECT_EQ(service.notifyCalls, 0);
            }
            ::kill(daemonId, SIGCONT);
        }
        QDBusConnection::disconnectFromBus(name);
        QDBusConnection::disconnectFromBus(serviceName);
        daemon.kill();
        daemon.waitForFinished();
    }
}

}  // namespace

#include "notifier_bus_test.moc"
