// SPDX-License-Identifier: MIT
// The real program as a native client of a Wayland compositor (headless
// sway), with waybar's tray as the session's StatusNotifierItem host: the
// window menu's Minimize, reached with the keyboard as a user reaches it,
// hides the window behind an item on the bus; the item's Activate, its
// D-Bus menu and a second start bring the window back. What the compositor
// maps is read from sway's tree; what the program asks of the compositor,
// from its own protocol log (WAYLAND_DEBUG).
#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <utility>
#include <vector>

#include "engine/watch_table.h"
#include "fetch/checksum.h"
#include "fetch/fetch_page.h"
#include "platform/private_files.h"
#include "tests/e2e/notification_service.h"
#include "tests/support/http_server.h"
#include "tests/wayland/wayland_session.h"

namespace {

const QString kAppId = "invalid.tolvane.Tolvane";
constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";

int ChecksumOfPage(const std::string& url) {
    std::vector<char> buffer(kPageBufferSize);
    int length = 0;
    EXPECT_EQ(FetchPage(url.c_str(), buffer.data(), kPageBufferSize, &length), kFetchOk);
    return PageChecksum(buffer.data(), length);
}

class WaylandTrayTest : public ::testing::Test {
protected:
    explicit WaylandTrayTest(bool trayHost = true) : m_session(trayHost) {}

    void SetUp() override {
        ASSERT_TRUE(m_session.Error().isEmpty()) << m_session.Error().toStdString();
        m_server.ServePage("/check_TLVN_update.html", "current\n", "text/plain");
    }

    // The program on a settings folder of its own holding settings, its
    // window up; its protocol requests go to its log.
    QProcess& StartProgram(const std::string& settings,
                           const std::vector<std::pair<QString, QString>>& extra = {}) {
        m_folder = m_session.MakeFolder(QString("settings-%1").arg(m_starts++));
        WriteSettings(settings);
        QProcess& program =
            m_session.Start(TOLVANE_PROGRAM, {}, ProgramEnvironment(extra), m_folder);
        EXPECT_TRUE(WaylandSession::PollUntil(
            [&] {
                return m_session.FindToplevel(kAppId).mapped ||
                       program.state() == QProcess::NotRunning;
            },
            20000));
        return program;
    }
    QProcessEnvironment ProgramEnvironment(
        const std::vector<std::pair<QString, QString>>& extra = {}) const {
        QProcessEnvironment environment = m_session.Environment();
        environment.insert("TOLVANE_UPDATE_URL",
                           QString::fromStdString(m_server.Url("/check_TLVN_update.html")));
        environment.insert("WAYLAND_DEBUG", "client");
        for (const auto& [name, value] : extra) {
            environment.insert(name, value);
        }
        return environment;
    }
    void WriteSettings(const std::string& settings) {
        const QString path = m_folder + "/Tolvane.ini";
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(settings.data(), static_cast<qint64>(settings.size()));
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        m_session.Share(path);
    }

    // Minimize from the window menu, as a user reaches it with the keyboard:
    // Alt+Space opens the menu, N picks the item once the compositor has
    // placed the menu. The first key of a new virtual keyboard reaches the
    // client as held already when the keyboard enters, so a Shift goes first.
    void MinimizeWithWindowMenu(QProcess& program) {
        m_session.SwayMessage({QString("[app_id=\"%1\"]").arg(kAppId), "focus"});
        const qsizetype popupsBefore = m_session.Log(program).count("get_popup(");
        const auto menuShown = [&] {
            const QString log = m_session.Log(program);
            const qsizetype opened = log.lastIndexOf("get_popup(");
            return log.count("get_popup(") > popupsBefore &&
                   log.indexOf(QRegularExpression(R"(xdg_popup@\d+\.configure\()"), opened) >= 0;
        };
        ASSERT_TRUE(m_session.Type({"-k", "Shift_L", "-M", "alt", "-k", "space", "-m", "alt"},
                                   menuShown, "n"))
            << "the window menu did not open" << Tail(program);
    }

    // The program's item on the bus, as the tray host lists it: its service
    // and object path. Empty while there is none.
    std::pair<QString, QString> Item() {
        const QStringList items = m_session.RegisteredItems();
        if (items.size() != 1) {
            return {};
        }
        const QString item = items.front();
        const qsizetype slash = item.indexOf(QChar('/'));
        return slash > 0 ? std::pair{item.left(slash), item.mid(slash)}
                         : std::pair{item, QString("/StatusNotifierItem")};
    }
    bool HiddenBehindItem() {
        return !m_session.FindToplevel(kAppId).mapped && !Item().first.isEmpty();
    }
    bool ShownWithoutItem() {
        return m_session.FindToplevel(kAppId).mapped && m_session.RegisteredItems().isEmpty();
    }

    QDBusMessage CallItem(const QString& interface, const QString& method,
                          const QVariantList& arguments, const QString& path = {}) {
        const auto [service, itemPath] = Item();
        QDBusMessage call = QDBusMessage::createMethodCall(
            service, path.isEmpty() ? itemPath : path, interface, method);
        call.setArguments(arguments);
        return m_session.Bus().call(call, QDBus::Block, 10000);
    }

    // How many of the 16x16 picture's pixels of the item are a strong red:
    // only the picture of a window with changed pages holds red. -1 when
    // the picture cannot be read.
    int RedPixelsOfItemPicture() {
        const auto [service, path] = Item();
        QProcess read;
        read.setProcessEnvironment(m_session.Environment());
        read.start(
            "dbus-send",
            {"--bus=" + m_session.Environment().value("DBUS_SESSION_BUS_ADDRESS"), "--print-reply",
             "--dest=" + service, path, "org.freedesktop.DBus.Properties.Get",
             QString("string:") + kItemInterface, "string:IconPixmap"});
        if (!read.waitForFinished(10000) || read.exitCode() != 0) {
            return -1;
        }
        // The first picture is the 16x16 one: ARGB, four bytes a pixel, in
        // network order.
        const QString reply = QString::fromLatin1(read.readAllStandardOutput());
        static const QRegularExpression picture(
            R"(int32 16\s+int32 16\s+array of bytes \[([0-9a-f\s]+)\])");
        const QRegularExpressionMatch match = picture.match(reply);
        if (!match.hasMatch()) {
            return -1;
        }
        const QStringList bytes =
            match.captured(1).split(QRegularExpression(R"(\s+)"), Qt::SkipEmptyParts);
        int red = 0;
        for (qsizetype i = 0; i + 3 < bytes.size(); i += 4) {
            const int a = bytes[i].toInt(nullptr, 16);
            const int r = bytes[i + 1].toInt(nullptr, 16);
            const int g = bytes[i + 2].toInt(nullptr, 16);
            const int b = bytes[i + 3].toInt(nullptr, 16);
            red += a >= 128 && r >= 180 && g <= 90 && b <= 90 ? 1 : 0;
        }
        return red;
    }

    // The id of the D-Bus menu's item labelled label, -1 when there is none.
    int MenuItemId(const QString& label) {
        const auto [service, path] = Item();
        CallItem("com.canonical.dbusmenu", "AboutToShow", {0}, "/MenuBar");
        QProcess read;
        read.start("dbus-send",
                   {"--bus=" + m_session.Environment().value("DBUS_SESSION_BUS_ADDRESS"),
                    "--print-reply", "--dest=" + service, "/MenuBar",
                    "com.canonical.dbusmenu.GetLayout", "int32:0", "int32:-1", "array:string:"});
        if (!read.waitForFinished(10000)) {
            return -1;
        }
        const QString layout = QString::fromUtf8(read.readAllStandardOutput());
        const QRegularExpression entry(R"(int32 (\d+)((?:(?!int32).)*))",
                                       QRegularExpression::DotMatchesEverythingOption);
        for (auto it = entry.globalMatch(layout); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            if (match.captured(2).contains("string \"" + label + "\"")) {
                return match.captured(1).toInt();
            }
        }
        return -1;
    }
    void ClickMenuItem(int id) {
        CallItem("com.canonical.dbusmenu", "Event",
                 {id, QString("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u}, "/MenuBar");
    }

    // The activation requests the program sent with token.
    qsizetype ActivationsWith(const QProcess& program, const QString& token) {
        return m_session.Log(program).count(
            QRegularExpression(R"(xdg_activation_v1@\d+\.activate\(")" +
                               QRegularExpression::escape(token) + R"(", wl_surface@\d+\))"));
    }

    std::string Tail(const QProcess& program) {
        const QStringList lines = m_session.Log(program).split('\n');
        QStringList kept;
        for (const QString& line : lines) {
            // The program's own words, not the protocol's.
            if (!line.startsWith('[') && !line.trimmed().isEmpty()) {
                kept << line;
            }
        }
        return "\nthe program said:\n" +
               kept.mid(std::max<qsizetype>(0, kept.size() - 15)).join('\n').toStdString();
    }

    std::string SimpleSettings() const { return "[Settings]\nDisableSWCheckUpdt=1\n"; }

    WaylandSession m_session;
    LoopbackHttpServer m_server;
    QString m_folder;
    int m_starts = 0;
};

TEST_F(WaylandTrayTest, WindowMenuMinimizeHidesBehindAnItemThatBringsTheWindowBack) {
    QProcess& program = StartProgram(SimpleSettings());
    const WaylandSession::Toplevel window = m_session.FindToplevel(kAppId);
    ASSERT_TRUE(window.mapped) << Tail(program);
    EXPECT_EQ(window.shell.toStdString(), "xdg_shell") << "not a native Wayland client";
    EXPECT_TRUE(m_session.RegisteredItems().isEmpty()) << "an item before any minimise";

    // Minimize: the window is unmapped and the program's item registered.
    MinimizeWithWindowMenu(program);
    ASSERT_TRUE(WaylandSession::PollUntil([&] { return HiddenBehindItem(); }))
        << "mapped: " << m_session.FindToplevel(kAppId).mapped
        << ", items: " << m_session.RegisteredItems().join(' ').toStdString() << Tail(program);
    const QDBusReply<uint> owner = m_session.Bus().interface()->servicePid(Item().first);
    EXPECT_EQ(static_cast<qint64>(owner.value()), program.processId()) << "not the program's item";

    // The item's Activate, as a host's left click sends it: back, and the
    // item gone.
    const QDBusMessage activated = CallItem(kItemInterface, "Activate", {0, 0});
    EXPECT_NE(activated.type(), QDBusMessage::ErrorMessage)
        << activated.errorMessage().toStdString();
    ASSERT_TRUE(WaylandSession::PollUntil([&] { return ShownWithoutItem(); }))
        << "the window did not come back" << Tail(program);

    // Its menu works over D-Bus: "Show Tolvane" brings the window back, and
    // "Quit" ends the program as its close does.
    MinimizeWithWindowMenu(program);
    ASSERT_TRUE(WaylandSession::PollUntil([&] { return HiddenBehindItem(); })) << Tail(program);
    const int show = MenuItemId("Show Tolvane");
    ASSERT_GE(show, 0) << "no \"Show Tolvane\" in the item's menu";
    ClickMenuItem(show);
    ASSERT_TRUE(WaylandSession::PollUntil([&] { return ShownWithoutItem(); })) << Tail(program);

    MinimizeWithWindowMenu(program);
    ASSERT_TRUE(WaylandSession::PollUntil([&] { return HiddenBehindItem(); })) << Tail(program);
    const int quit = MenuItemId("Quit");
    ASSERT_GE(quit, 0);
    ClickMenuItem(quit);
    ASSERT_TRUE(program.waitForFinished(20000)) << Tail(program);
    EXPECT_EQ(program.exitCode(), 0) << Tail(program);
}

TEST_F(WaylandTrayTest, APageThatChangesWhileHiddenSwitchesThePictureAndNotifies) {
    // Kept to the end of the process: Qt's D-Bus thread lets go of an
    // exported object only some time after its connection has closed.
    static NotificationService* const kept = new NotificationService;
    NotificationService& service = *kept;
    ASSERT_TRUE(service.Register(m_session.Environment().value("DBUS_SESSION_BUS_ADDRESS")));

    m_server.ServePage("/news", "first version\n", "text/plain");
    const std::string settings = SimpleSettings() + "[UrltoWatch_0]\nChksum=" +
                                 std::to_string(ChecksumOfPage(m_server.Url("/news"))) +
                                 "\nName=News\nURL=" + m_server.Url("/news") + "\n";
    QProcess& program = StartProgram(settings, {{"TOLVANE_PERIOD_MS", "300"}});
    ASSERT_TRUE(m_session.FindToplevel(kAppId).mapped) << Tail(program);
    // A pass has run: the page is unchanged, so nothing is announced.
    ASSERT_TRUE(m_server.WaitForRequests("/news", 1));

    MinimizeWithWindowMenu(program);
    ASSERT_TRUE(WaylandSession::PollUntil([&] { return HiddenBehindItem(); })) << Tail(program);
    EXPECT_EQ(RedPixelsOfItemPicture(), 0) << "the changed picture before any change";
    EXPECT_TRUE(service.Calls().empty());

    const int requests = m_server.RequestCount("/news");
    ASSERT_TRUE(m_server.WaitForRequests("/news", requests + 1));
    m_server.ServePage("/news", "second version, longer\n", "text/plain");
    ASSERT_TRUE(WaylandSession::PollUntil([&] { return !service.Calls().empty(); }, 20000))
        << "no notification" << Tail(program);
    const NotificationService::Call call = service.Calls()[0];
    EXPECT_EQ(call.summary.toStdString(), "Tolvane");
    EXPECT_EQ(call.body.toStdString(), "News: \u201csecond version, longer\u201d") << Tail(program);
    ASSERT_TRUE(WaylandSession::PollUntil([&] { return RedPixelsOfItemPicture() > 4; }))
        << "the item's picture did not switch: " << RedPixelsOfItemPicture() << " red pixels";

    // A click on the notification brings the window back, as the item does.
    service.Click(call.id);
    ASSERT_TRUE(WaylandSession::PollUntil([&] { return ShownWithoutItem(); })) << Tail(program);
}

TEST_F(WaylandTrayTest, ASecondStartHandsItsTokenToTheWindowItRaises) {
    QProcess& first = StartProgram(SimpleSettings());
    ASSERT_TRUE(m_session.FindToplevel(kAppId).mapped) << Tail(first);
    const auto secondStart = [&](const QString& token) {
        QProcessEnvironment environment = ProgramEnvironment();
        environment.insert("XDG_ACTIVATION_TOKEN", token);
        QProcess& second = m_session.Start(TOLVANE_PROGRAM, {}, environment, m_folder);
        EXPECT_TRUE(second.waitForFinished(20000));
        EXPECT_EQ(second.exitCode(), 0) << Tail(second);
    };

    // Shown: activated at once. Hidden behind the item: shown, and
    // activated once the compositor has mapped it again.
    secondStart("tolvane-test-token-shown");
    EXPECT_TRUE(WaylandSession::PollUntil([&] {
        return ActivationsWith(first, "tolvane-test-token-shown") == 1;
    })) << Tail(first);

    MinimizeWithWindowMenu(first);
    ASSERT_TRUE(WaylandSession::PollUntil([&] { return HiddenBehindItem(); })) << Tail(first);
    secondStart("tolvane-test-token-hidden");
    EXPECT_TRUE(WaylandSession::PollUntil([&] {
        return ShownWithoutItem() && ActivationsWith(first, "tolvane-test-token-hidden") == 1;
    })) << Tail(first);
    // The token does not stay in the environment for what the window starts.
    EXPECT_EQ(ActivationsWith(first, "tolvane-test-token-shown"), 1);
}

TEST_F(WaylandTrayTest, AWindowHiddenWhenTheTrayHostEndsComesBack) {
    QProcess& program = StartProgram(SimpleSettings());
    MinimizeWithWindowMenu(program);
    ASSERT_TRUE(WaylandSession::PollUntil([&] { return HiddenBehindItem(); })) << Tail(program);
    // Nothing is left to click: the window is mapped again.
    m_session.StopTrayHost();
    ASSERT_TRUE(WaylandSession::PollUntil([&] { return m_session.FindToplevel(kAppId).mapped; }))
        << "the window stayed hidden without a tray host" << Tail(program);
}

// The state file's group of a settings folder (keyed by its canonical path).
QString GeometryGroup(const QString& folder) {
    return "folder-" +
           QString::fromStdString(SettingsFolderHash(QDir(folder).canonicalPath().toStdString()));
}

TEST_F(WaylandTrayTest, TheWindowKeepsItsSizeButNeverAPlace) {
    const QString stateFile =
        m_session.Environment().value("XDG_STATE_HOME") + "/tolvane/window-state.ini";
    // A fresh folder, and one whose place and size an X11 session kept.
    for (const bool keptUnderX11 : {false, true}) {
        const QString folder = m_session.MakeFolder(QString("settings-%1").arg(m_starts));
        const QString group = GeometryGroup(folder);
        if (keptUnderX11) {
            QSettings state(stateFile, QSettings::IniFormat);
            state.setValue(group + "/folder", QDir(folder).canonicalPath());
            state.setValue(group + "/place", QPoint(300, 200));
            state.setValue(group + "/size", QSize(800, 500));
            state.sync();
            m_session.Share(stateFile);
        }
        QProcess& program = StartProgram(SimpleSettings());
        ASSERT_EQ(m_folder, folder);
        const WaylandSession::Toplevel window = m_session.FindToplevel(kAppId);
        ASSERT_TRUE(window.mapped) << Tail(program);
        program.terminate();
        ASSERT_TRUE(program.waitForFinished(20000)) << Tail(program);
        ASSERT_EQ(program.exitCode(), 0) << Tail(program);

        QSettings state(stateFile, QSettings::IniFormat);
        const QSize size = state.value(group + "/size").toSize();
        EXPECT_TRUE(size.isValid()) << "the size was not kept";
        if (keptUnderX11) {
            EXPECT_EQ(size, QSize(800, 500)) << "the kept size was not used";
        }
        if (keptUnderX11) {
            EXPECT_EQ(state.value(group + "/place").toPoint(), QPoint(300, 200))
                << "the X11 place was overwritten";
        } else {
            EXPECT_FALSE(state.contains(group + "/place")) << "a Wayland window wrote a place";
        }
        EXPECT_TRUE(state.childGroups().contains("open") == false ||
                    state.value("open/" + QString::number(program.processId())).isNull());
    }
}

class WaylandWithoutTrayTest : public WaylandTrayTest {
protected:
    WaylandWithoutTrayTest() : WaylandTrayTest(false) {}
};

TEST_F(WaylandWithoutTrayTest, MinimizeAsksTheCompositorAndTheWindowStaysReachable) {
    QProcess& program = StartProgram(SimpleSettings());
    ASSERT_TRUE(m_session.FindToplevel(kAppId).mapped) << Tail(program);
    MinimizeWithWindowMenu(program);
    // Minimised as asked (sway keeps such a window where it is), never
    // hidden: nothing would bring it back.
    ASSERT_TRUE(WaylandSession::PollUntil([&] {
        return m_session.Log(program).contains(
            QRegularExpression(R"(xdg_toplevel@\d+\.set_minimized\(\))"));
    })) << Tail(program);
    EXPECT_TRUE(m_session.FindToplevel(kAppId).mapped);
    EXPECT_TRUE(m_session.RegisteredItems().isEmpty());
    EXPECT_EQ(program.state(), QProcess::Running);
}

}  // namespace
