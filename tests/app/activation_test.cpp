// SPDX-License-Identifier: MIT
// Row activation: a double-click hands the row's address to the browser
// and, when the browser took it, re-baselines the entry. A failed opening
// tells the user and changes nothing.
#include <QPaintEvent>
#include <QTest>
#include <QTimer>

#include "engine/watch_table.h"
#include "tests/app/app_fixture.h"
#include "tests/dialogs/browser_stand_in.h"

namespace {

QStringList Texts(const std::vector<QUrl>& urls) {
    QStringList texts;
    for (const QUrl& url : urls) {
        texts << url.toString();
    }
    return texts;
}

class ActivationTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        m_url = ServeText("/page", "page text\n");
    }
    std::string m_url;
};

TEST_F(ActivationTest, DoubleClickOpensPageAndMarksEntryChecked) {
    CBrowserStandIn browser;
    WriteSettings({{"Page", m_url, 1}});
    Open();
    Window().SetRowState(0, kChangedState);

    DoubleClickRow(0);
    EXPECT_EQ(Texts(browser.Opened()), QStringList{QString::fromStdString(m_url)});
    ASSERT_TRUE(WaitForIdle());  // the mark runs on a worker
    EXPECT_EQ(m_server.RequestCount("/page"), 1);
    EXPECT_EQ(Window().Engine().Slot(0), ChecksumOf("page text\n"));
    EXPECT_EQ(RowState(0), kWatchedState);
    EXPECT_TRUE(m_modals.seen.empty());
}

TEST_F(ActivationTest, FailedOpeningShowsErrorAndKeepsTheRow) {
    // Only an "http://" address is handed over. One the browser's launcher
    // takes and then fails on (its exit status) fails the same way, and so
    // does one with no launcher on the PATH (the offscreen desktop refuses
    // it), whatever the machine has installed.
    struct Case {
        std::string address;
        int launcher;  // the launcher's exit status; -1: none installed
        int handed;    // addresses the launcher was given
    };
    const Case cases[] = {
        {"file:///etc/passwd", 0, 0},
        {"ftp://127.0.0.1/page", 0, 0},
        {" http://127.0.0.1/page", 0, 0},
        {"http://127.0.0.1:9/browser-fails", 3, 1},
        {"http://127.0.0.1:9/no-browser", -1, 0},
    };
    for (const Case& c : cases) {
        const auto browser = c.launcher >= 0
                                 ? std::make_unique<CBrowserStandIn>(c.launcher)
                                 : std::make_unique<CBrowserStandIn>(CBrowserStandIn::kNoOpener);
        WriteSettings({{"Page", m_url, 1}});
        Open();
        Window().SetRowText(0, kAddressColumn, c.address.c_str());
        Window().SetRowState(0, kChangedState);
        m_modals.seen.clear();

        DoubleClickRow(0);
        ASSERT_EQ(m_modals.seen.size(), 1u) << c.address;
        EXPECT_EQ(m_modals.seen[0].text, "An error occured during last url opening") << c.address;
        EXPECT_EQ(m_modals.seen[0].title, "Tolvane") << c.address;
        EXPECT_EQ(m_modals.seen[0].icon, QMessageBox::Critical) << c.address;
        EXPECT_EQ(RowState(0), kChangedState) << c.address;
        EXPECT_EQ(Window().Engine().Slot(0), 1) << c.address;
        EXPECT_EQ(static_cast<int>(browser->Opened().size()), c.handed) << c.address;
        m_window.reset();
    }
    EXPECT_EQ(m_server.RequestCount("/page"), 0);
}

// An address stored in Windows-1252 reaches the browser with its own
// bytes, percent-encoded, never with replacement characters.
TEST_F(ActivationTest, AWindows1252AddressOpensWithItsOwnBytes) {
    CBrowserStandIn browser;
    m_server.ServePage("/caf%E9", "page text\n", "text/plain");
    m_server.ServePage("/caf%e9", "page text\n", "text/plain");  // the mark fetch
    WriteSettings({{"Caf\xE9", m_server.Url("/caf\xE9"), 1}});
    Open();
    DoubleClickRow(0);
    ASSERT_EQ(browser.Opened().size(), 1u);
    EXPECT_EQ(browser.Opened()[0].toEncoded().toStdString(), m_server.Url("/caf%E9"));
    EXPECT_TRUE(m_modals.seen.empty());
}

// While the launcher has not answered yet, the window goes on painting; the
// row is marked once it has.
TEST_F(ActivationTest, WindowPaintsWhileTheLauncherRuns) {
    CBrowserStandIn browser(0, true);
    WriteSettings({{"Page", m_url, 1}});
    Open();
    Window().SetRowState(0, kChangedState);

    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            paints += event->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    } counter;
    List().viewport()->installEventFilter(&counter);
    int paintsBefore = -1;
    bool paintedWhileWaiting = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (browser.Opened().empty()) {
            return;  // the launcher has not started yet
        }
        if (paintsBefore < 0) {
            paintsBefore = counter.paints;
            List().viewport()->update();
        } else if (counter.paints > paintsBefore) {
            paintedWhileWaiting = RowState(0) == kChangedState;
            poll.stop();
            browser.Release();
        }
    });
    poll.start();

    DoubleClickRow(0);
    EXPECT_TRUE(paintedWhileWaiting);
    ASSERT_TRUE(WaitForIdle());  // the mark runs on a worker
    EXPECT_EQ(RowState(0), kWatchedState);
    EXPECT_EQ(m_server.RequestCount("/page"), 1);
    EXPECT_TRUE(m_modals.seen.empty());
}

// An "https://" address reaches the browser only with the modern-web switch.
TEST_F(ActivationTest, HttpsAddressOpensOnlyWithTheModernWebSwitch) {
    const std::string address = "https://127.0.0.1:9/page";
    for (const bool modernWeb : {true, false}) {
        CBrowserStandIn browser;
        WriteSettings({{"Page", m_url, 1}}, modernWeb ? "ModernWeb=1\r\n" : "");
        Open();
        Window().SetRowText(0, kAddressColumn, address.c_str());
        Window().SetRowState(0, kChangedState);
        m_modals.seen.clear();

        DoubleClickRow(0);
        if (modernWeb) {
            EXPECT_EQ(Texts(browser.Opened()), QStringList{QString::fromStdString(address)});
            EXPECT_TRUE(m_modals.seen.empty());
            ASSERT_TRUE(WaitForIdle());
            EXPECT_EQ(RowState(0), kWatchedState);
        } else {
            EXPECT_TRUE(browser.Opened().empty());
            ASSERT_EQ(m_modals.seen.size(), 1u);
            EXPECT_EQ(m_modals.seen[0].text, "An error occured during last url opening");
            EXPECT_EQ(RowState(0), kChangedState);
        }
        m_window.reset();
    }
}

}  // namespace
