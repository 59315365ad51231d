// SPDX-License-Identifier: MIT
#include "tests/app/app_fixture.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <sstream>

#include "app/window/tray_icon.h"
#include "engine/watch_table.h"
#include "fetch/checksum.h"
#include "fetch/fetch_page.h"

// Gives window tests their surroundings: a local page server, settings written to a test
// directory, a window to drive and answers for its modal dialogs. A test writes settings, opens
// the window, sends it input and then waits for the engine's worker, with events running
// meanwhile. Modal windows are recorded and answered through a hook held for the watcher's
// lifetime. Teardown lets the worker finish before the window and its engine go.
ModalWatcher::ModalWatcher()
    : m_previous(SetModalAnswerer([this](QDialog& modal) { Look(modal); })) {}

// Puts back the answerer found at construction, so nested watchers must end in the reverse order
// of their making.
ModalWatcher::~ModalWatcher() {
    SetModalAnswerer(std::move(m_previous));
}

void ModalWatcher::Look(QDialog& modal) {
    Seen record;
    record.className = QString::fromLatin1(modal.metaObject()->className());
    record.title = modal.windowTitle();
    record.onTop = modal.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    auto* box = qobject_cast<QMessageBox*>(&modal);
    if (box != nullptr) {
        record.text = box->text();
        record.icon = box->icon();
        record.format = box->textFormat();
    }
    // Recorded before it is answered, since a click can run code that opens another modal, and
    // seen then keeps the order of appearance.
    seen.push_back(record);
    // A test's answer returns true when it has dealt with the window. With no answer, or false, a
    // message box gets its default button and anything else is rejected.
    if (!answer || !answer(&modal)) {
        if (box != nullptr && box->defaultButton() != nullptr) {
            box->defaultButton()->click();
        } else {
            modal.reject();
        }
    }
    // An answer that did not close the window (a key it ignores) is not the
    // end of it: once the events the answer caused have run, it is looked
    // at again.
    QMetaObject::invokeMethod(
        &modal,
        [this, window = QPointer<QDialog>(&modal)] {
            // A window still open is recorded again, so one stubborn dialog can add several
            // entries to seen.
            if (window != nullptr && window->isVisible()) {
                Look(*window);
            }
        },
        Qt::QueuedConnection);
}

// Opens no window, so that a test can write its settings first.
void AppTest::SetUp() {
    OverrideNotifyAreaAvailable(std::nullopt);
    qunsetenv("TOLVANE_PERIOD_MS");
    qputenv("XDG_STATE_HOME", QByteArray::fromStdString(m_state.Path().string()));
    // The start-up update check finds the version it expects on our server.
    m_server.ServePage("/check_TLVN_update.html", "up to date\n", "text/plain");
    qputenv("TOLVANE_UPDATE_URL", m_server.Url("/check_TLVN_update.html").c_str());
    // The expected number comes from the same fetch and checksum code the program uses, so it
    // follows any change to either.
    qputenv("TOLVANE_UPDATE_CHECKSUM", QByteArray::number(ChecksumOf("up to date\n")));
}

void AppTest::TearDown() {
    if (m_window) {
        // Only reported, not asserted, so that the clean-up below still runs.
        EXPECT_TRUE(WaitForIdle()) << "a worker still runs at the end of the test";
        if (m_window->Engine().IsWorkerRunning()) {
            // Cut it short, or the engine would go while the worker uses it.
            m_window->close();
            WaitForIdle();
        }
        m_window.reset();
    }
    OverrideNotifyAreaAvailable(std::nullopt);
    // URL handlers belong to the whole process, so one left by a test would catch the next test's
    // addresses.
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
}

// The extra settings land inside the [Settings] section, so they must be whole lines ending in
// CRLF, such as "ModernWeb=1\r\n". Entries are numbered from 0 in the order given.
void AppTest::WriteSettings(const std::vector<TestEntry>& entries, const std::string& settings) {
    std::ostringstream ini;
    ini << "[Settings]\r\nDisableSWCheckUpdt=1\r\n" << settings;
    for (size_t i = 0; i < entries.size(); ++i) {
        ini << "[UrltoWatch_" << i << "]\r\nChksum=" << entries[i].checksum
            << "\r\nName=" << entries[i].name << "\r\nURL=" << entries[i].url << "\r\n";
    }
    m_dir.Write("Tolvane.ini", ini.str());
}

CWatchDialog& AppTest::Open() {
    // The new window is built before the assignment destroys an old one, so a test that opens
    // several resets m_window first, or two would exist for a moment.
    m_window = std::make_unique<CWatchDialog>();
    m_window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    return *m_window;
}

// The condition is tested before the clock, so one that already holds succeeds even with a timeout
// of 0, and it gets a last look after the final wait.
bool AppTest::WaitFor(const std::function<bool()>& condition, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QTest::qWait(2);
    }
    return true;
}

// Needs an open window, since it asks that window's engine.
bool AppTest::WaitForIdle() {
    return WaitFor([this] { return !m_window->Engine().IsWorkerRunning(); });
}

QPoint AppTest::RowPoint(int row) {
    return List().visualItemRect(List().item(row, kNameColumn)).center();
}

void AppTest::DoubleClickRow(int row) {
    QWidget* viewport = List().viewport();
    // The point is in the viewport's coordinates, so the clicks go to the viewport and not to the
    // list itself.
    const QPoint at = RowPoint(row);
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, at);
}

// A menu shown by action may block in its own event loop. The timer still fires in that loop,
// notes the items (a separator as "-") and closes the menu, which lets action return. Without a
// menu the list stays empty.
QStringList AppTest::PopupDuring(const std::function<void()>& action) {
    QStringList texts;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* item : menu->actions()) {
                texts << (item->isSeparator() ? QStringLiteral("-") : item->text());
            }
            menu->close();
        }
    });
    poll.start();
    action();
    poll.stop();
    return texts;
}

QStringList AppTest::RightClick(QWidget* target, QPoint pos) {
    QTest::mousePress(target, Qt::RightButton, Qt::NoModifier, pos);
    QTest::mouseRelease(target, Qt::RightButton, Qt::NoModifier, pos);
    // The context-menu request is sent by hand after the click, and inside PopupDuring, so that
    // the polling timer is already running when the menu opens.
    return PopupDuring([&] {
        QContextMenuEvent request(QContextMenuEvent::Mouse, pos, target->mapToGlobal(pos));
        QApplication::sendEvent(target, &request);
    });
}

std::string AppTest::RowText(int row, int column) {
    return Window().GetRowText(row, column);
}

std::string AppTest::ServeText(const std::string& path, const std::string& body) {
    m_server.ServePage(path, body, "text/plain");
    return m_server.Url(path);
}

// Each call replaces the probe page, so different bodies can be asked for in turn.
int AppTest::ChecksumOf(const std::string& body) {
    // Fetched as the program fetches it, from a path of its own so that the
    // requests of the paths under test stay as the program made them.
    m_server.ServePage("/checksum-probe", body, "text/plain");
    std::vector<char> buffer(kPageBufferSize);
    int length = 0;
    // A failed fetch marks the test as failed but does not stop it, so the number returned then
    // means nothing.
    EXPECT_EQ(
        FetchPage(m_server.Url("/checksum-probe").c_str(), buffer.data(), kPageBufferSize, &length),
        kFetchOk);
    return PageChecksum(buffer.data(), length);
}

QPalette DarkPalette() {
    QPalette dark;
    const QColor window(53, 53, 53);
    const QColor base(42, 42, 42);
    const QColor text(230, 230, 230);
    dark.setColor(QPalette::Window, window);
    dark.setColor(QPalette::WindowText, text);
    dark.setColor(QPalette::Base, base);
    dark.setColor(QPalette::AlternateBase, window);
    dark.setColor(QPalette::ToolTipBase, window);
    dark.setColor(QPalette::ToolTipText, text);
    dark.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
    dark.setColor(QPalette::Text, text);
    dark.setColor(QPalette::Button, window);
    dark.setColor(QPalette::ButtonText, text);
    dark.setColor(QPalette::BrightText, Qt::red);
    dark.setColor(QPalette::Link, QColor(42, 130, 218));
    dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
    dark.setColor(QPalette::HighlightedText, Qt::black);
    // Setting a role without a group sets it for every group, so the disabled shades must come
    // after the general ones or they would be overwritten.
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(90, 90, 90));
    dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(127, 127, 127));
    return dark;
}
