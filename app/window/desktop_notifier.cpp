// SPDX-License-Identifier: MIT
#include "app/window/desktop_notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QSystemTrayIcon>

#include "dialogs/stored_text.h"

namespace {

// Builds the text that names changed entries and shows a notification without blocking the caller.
// Show starts a chain in which each step begins in the reply handler of the one before:
// FindService, AskCapabilities, SendToService. Where the chain cannot go on, the same title and
// body go to ShowBalloon instead. The handlers carry their own copies of the text, so several
// notifications can be under way at once; they share only the bus connection, the flag for the
// signal subscription and the set of open ids, by which later signals are matched.
constexpr int kNamesShown = 5;
constexpr qsizetype kQuoteLength = 100;  // characters of a quoted line
constexpr int kReplyTimeoutMs = 5000;
constexpr int kBalloonMs = 10000;

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// The bus's own questions are answered at once by a working bus.
constexpr int kBusReplyTimeoutMs = 2000;

const QString kBusService = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");

// Without a visible icon the text is dropped silently.
void ShowBalloon(QSystemTrayIcon* icon, const QString& title, const QString& body) {
    if (icon != nullptr && icon->isVisible()) {
        icon->showMessage(title, body, QSystemTrayIcon::Information, kBalloonMs);
    }
}

}  // namespace

// Seven names give the first five, separated by commas, and " and 2 more"; exactly five get no
// suffix, and an empty list gives an empty string.
QString ChangedEntriesText(const std::vector<std::string>& names) {
    QStringList shown;
    for (size_t i = 0; i < names.size() && i < kNamesShown; ++i) {
        shown << ShownText(names[i]);  // stored bytes, as the list shows them
    }
    QString text = shown.join(QStringLiteral(", "));
    if (names.size() > kNamesShown) {
        text += QStringLiteral(" and %1 more").arg(names.size() - kNamesShown);
    }
    return text;
}

// The first pass only picks the form: a single entry with an added line is enough to put all
// entries on lines of their own. An empty list has none and so ends in the overload above.
QString ChangedEntriesText(const std::vector<ChangedEntryNote>& entries) {
    std::vector<std::string> names;
    bool quoted = false;
    for (const ChangedEntryNote& entry : entries) {
        names.push_back(entry.name);
        quoted = quoted || !entry.firstAddedLine.empty();
    }
    if (!quoted) {
        return ChangedEntriesText(names);
    }
    QStringList lines;
    for (size_t i = 0; i < entries.size() && i < kNamesShown; ++i) {
        QString line = ShownText(entries[i].name);
        // simplified() turns line breaks and runs of blanks into single spaces, so a quote cannot
        // break the layout of one entry a line. A line of blanks alone becomes empty and gets no
        // quotation marks below.
        QString quote = ShownText(entries[i].firstAddedLine).simplified();
        // Lengths count UTF-16 units. A quote of 100 stays whole; one of 150 keeps 99 and the
        // ellipsis makes it 100. If the unit at index 98 opens a surrogate pair, 98 are kept
        // instead.
        if (quote.size() > kQuoteLength) {
            // Never half of a character that takes two.
            qsizetype cut = kQuoteLength - 1;
            if (quote.at(cut - 1).isHighSurrogate()) {
                --cut;
            }
            quote = quote.left(cut) + QStringLiteral("\u2026");
        }
        if (!quote.isEmpty()) {
            line += QStringLiteral(": \u201c%1\u201d").arg(quote);
        }
        lines << line;
    }
    if (entries.size() > kNamesShown) {
        lines << QStringLiteral("and %1 more").arg(entries.size() - kNamesShown);
    }
    return lines.join(QLatin1Char('\n'));
}

CDesktopNotifier::CDesktopNotifier(QObject* parent)
    : CDesktopNotifier(QDBusConnection::sessionBus(), parent) {}

CDesktopNotifier::CDesktopNotifier(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), m_bus(bus) {}

void CDesktopNotifier::Show(const QString& title, const QString& body,
                            QSystemTrayIcon& balloonIcon) {
    if (!m_bus.isConnected()) {
        ShowBalloon(&balloonIcon, title, body);
        return;
    }
    FindService(title, body, balloonIcon);
}

void CDesktopNotifier::FindService(const QString& title, const QString& body,
                                   QSystemTrayIcon& balloonIcon) {
    // Asked anew each time: a notification service may come or go while the
    // program runs. Running now, or started by the bus when called.
    QDBusMessage hasOwner = QDBusMessage::createMethodCall(kBusService, kBusPath, kBusService,
                                                           QStringLiteral("NameHasOwner"));
    // The reply has three outcomes below: owned goes on to the service, an error goes to the
    // balloon, and a plain "no" leads to the second question, whether the bus could start the
    // service.
    hasOwner << kService;
    auto* owner = new QDBusPendingCallWatcher(m_bus.asyncCall(hasOwner, kBusReplyTimeoutMs), this);
    // The icon may be destroyed while a reply is awaited. The QPointer then reads null and the
    // handler stops, where a captured reference would dangle.
    QPointer<QSystemTrayIcon> icon(&balloonIcon);
    // With this as context object and as the watcher's parent, no handler runs once the notifier
    // is gone.
    connect(owner, &QDBusPendingCallWatcher::finished, this, [this, owner, title, body, icon] {
        owner->deleteLater();
        const QDBusPendingReply<bool> running = *owner;
        if (icon == nullptr) {
            return;
        }
        if (running.isValid() && running.value()) {
            AskCapabilities(title, body, *icon);
            return;
        }
        if (!running.isValid()) {
            ShowBalloon(icon, title, body);  // the bus does not answer
            return;
        }
        const QDBusMessage listActivatable = QDBusMessage::createMethodCall(
            kBusService, kBusPath, kBusService, QStringLiteral("ListActivatableNames"));
        auto* activatable =
            new QDBusPendingCallWatcher(m_bus.asyncCall(listActivatable, kBusReplyTimeoutMs), this);
        connect(activatable, &QDBusPendingCallWatcher::finished, this,
                [this, activatable, title, body, icon] {
                    activatable->deleteLater();
                    const QDBusPendingReply<QStringList> names = *activatable;
                    if (icon == nullptr) {
                        return;
                    }
                    // Being activatable is enough: the GetCapabilities call that follows makes the
                    // bus start the service.
                    if (names.isValid() && names.value().contains(kService)) {
                        AskCapabilities(title, body, *icon);
                    } else {
                        ShowBalloon(icon, title, body);
                    }
                });
    });
}

void CDesktopNotifier::AskCapabilities(const QString& title, const QString& body,
                                       QSystemTrayIcon& balloonIcon) {
    // Subscribed once, when a service is first found, and before the first Notify goes out, so
    // that a click on the very first notification is heard.
    if (!m_listening) {
        m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                      SLOT(OnActionInvoked(uint, QString)));
        m_bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                      SLOT(OnNotificationClosed(uint, uint)));
        m_listening = true;
    }
    // A service that reads markup in the body gets the names escaped, so a
    // name is always shown as typed.
    const QDBusMessage ask = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                            QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(ask, kReplyTimeoutMs), this);
    QPointer<QSystemTrayIcon> icon(&balloonIcon);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, title, body, icon] {
        watcher->deleteLater();
        const QDBusPendingReply<QStringList> reply = *watcher;
        if (icon == nullptr) {
            return;
        }
        // A service that does not answer would not answer Notify either.
        if (reply.isError() && (reply.error().type() == QDBusError::NoReply ||
                                reply.error().type() == QDBusError::Timeout)) {
            ShowBalloon(icon, title, body);
            return;
        }
        // Errors other than the two timeouts still get this far, for instance from a service that
        // lacks the method. They count as "no markup", and the body goes out unescaped.
        const bool markup =
            reply.isValid() && reply.value().contains(QStringLiteral("body-markup"));
        SendToService(title, body, markup, *icon);
    });
}

void CDesktopNotifier::SendToService(const QString& title, const QString& body, bool markup,
                                     QSystemTrayIcon& balloonIcon) {
    QDBusMessage notify =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("tolvane"));
    // The order and the C++ types form the D-Bus signature, so 0u must stay unsigned and -1
    // signed. 0 asks for a new notification rather than replacing one, and -1 leaves the display
    // time to the service. The action list holds pairs of key and label; "default" is the key for
    // a click on the notification itself.
    notify << QStringLiteral("Tolvane") << 0u << QStringLiteral("tolvane") << title
           << (markup ? body.toHtmlEscaped() : body)
           << QStringList{QStringLiteral("default"), QStringLiteral("Show Tolvane")} << hints << -1;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(notify, kReplyTimeoutMs), this);
    QPointer<QSystemTrayIcon> icon(&balloonIcon);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, title, body, icon] {
        watcher->deleteLater();
        const QDBusPendingReply<uint> reply = *watcher;
        // The service picks the id, so it is known only from this reply.
        if (reply.isValid()) {
            m_shown.insert(reply.value());
        } else {
            ShowBalloon(icon, title, body);  // the service failed us
        }
    });
}

void CDesktopNotifier::OnActionInvoked(uint id, const QString& actionKey) {
    Q_UNUSED(actionKey);
    // The service's signals also report other programs' notifications; only ids recorded from our
    // own Notify replies count.
    if (m_shown.contains(id)) {
        emit Clicked();
    }
}

void CDesktopNotifier::OnNotificationClosed(uint id, uint reason) {
    Q_UNUSED(reason);
    // Keeps the set to open notifications; removing another program's id changes nothing.
    m_shown.remove(id);
}
