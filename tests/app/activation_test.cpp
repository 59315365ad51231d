// SPDX-License-Identifier: MIT
// Row activation: a double-click hands the row's address to the browser
// and, when the browser took it, re-baselines the entry. A failed opening
// tells the user and changes nothing.
#include <QDesktopServices>
#include <QTest>

#include "engine/watch_table.h"
#include "tests/app/app_fixture.h"

namespace {

// Stands in for the browser: records what it was handed.
class BrowserStandIn : public QObject {
    Q_OBJECT

public:
    QStringList opened;

public slots:
    void Open(const QUrl& url) { opened << url.toString(); }
};

class ActivationTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        m_url = ServeText("/page", "page text\n");
    }
    std::string m_url;
};

TEST_F(ActivationTest, DoubleClickOpensPageAndMarksEntryChecked) {
    BrowserStandIn browser;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "Open");
    WriteSettings({{"Page", m_url, 1}});
    Open();
    Window().SetRowState(0, kChangedState);

    DoubleClickRow(0);
    EXPECT_EQ(browser.opened, QStringList{QString::fromStdString(m_url)});
    EXPECT_EQ(m_server.RequestCount("/page"), 1);
    EXPECT_EQ(Window().Engine().Slot(0), ChecksumOf("page text\n"));
    EXPECT_EQ(RowState(0), kWatchedState);
    EXPECT_TRUE(m_modals.seen.empty());
}

TEST_F(ActivationTest, FailedOpeningShowsErrorAndKeepsTheRow) {
    // Only an "http://" address is handed over; an address the desktop
    // refuses (no browser under the offscreen platform) fails the same way.
    BrowserStandIn browser;
    const std::vector<std::pair<std::string, bool>> cases = {
        {"file:///etc/passwd", true},
        {"ftp://127.0.0.1/page", true},
        {" http://127.0.0.1/page", true},
        {"http://127.0.0.1:9/no-browser", false},
    };
    for (const auto& [address, browserInstalled] : cases) {
        if (browserInstalled) {
            QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "Open");
        } else {
            QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        }
        WriteSettings({{"Page", m_url, 1}});
        Open();
        Window().SetRowText(0, kAddressColumn, address.c_str());
        Window().SetRowState(0, kChangedState);
        m_modals.seen.clear();

        DoubleClickRow(0);
        ASSERT_EQ(m_modals.seen.size(), 1u) << address;
        EXPECT_EQ(m_modals.seen[0].text, "An error occured during last url opening") << address;
        EXPECT_EQ(m_modals.seen[0].title, "Tolvane") << address;
        EXPECT_EQ(m_modals.seen[0].icon, QMessageBox::Critical) << address;
        EXPECT_EQ(RowState(0), kChangedState) << address;
        EXPECT_EQ(Window().Engine().Slot(0), 1) << address;
        m_window.reset();
    }
    EXPECT_TRUE(browser.opened.isEmpty());
    EXPECT_EQ(m_server.RequestCount("/page"), 0);
}

// An address stored in Windows-1252 reaches the browser with its own
// bytes, percent-encoded, never with replacement characters.
TEST_F(ActivationTest, AWindows1252AddressOpensWithItsOwnBytes) {
    BrowserStandIn browser;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "Open");
    m_server.ServePage("/caf%E9", "page text\n", "text/plain");
    m_server.ServePage("/caf%e9", "page text\n", "text/plain");  // the mark fetch
    WriteSettings({{"Caf\xE9", m_server.Url("/caf\xE9"), 1}});
    Open();
    DoubleClickRow(0);
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(QUrl(browser.opened[0]).toEncoded().toStdString(), m_server.Url("/caf%E9"));
    EXPECT_TRUE(m_modals.seen.empty());
}

// An "https://" address reaches the browser only with the modern-web switch.
TEST_F(ActivationTest, HttpsAddressOpensOnlyWithTheModernWebSwitch) {
    const std::string address = "https://127.0.0.1:9/page";
    for (const bool modernWeb : {true, false}) {
        BrowserStandIn browser;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "Open");
        WriteSettings({{"Page", m_url, 1}}, modernWeb ? "ModernWeb=1\r\n" : "");
        Open();
        Window().SetRowText(0, kAddressColumn, address.c_str());
        Window().SetRowState(0, kChangedState);
        m_modals.seen.clear();

        DoubleClickRow(0);
        if (modernWeb) {
            EXPECT_EQ(browser.opened, QStringList{QString::fromStdString(address)});
            EXPECT_TRUE(m_modals.seen.empty());
            EXPECT_EQ(RowState(0), kWatchedState);
        } else {
            EXPECT_TRUE(browser.opened.isEmpty());
            ASSERT_EQ(m_modals.seen.size(), 1u);
            EXPECT_EQ(m_modals.seen[0].text, "An error occured during last url opening");
            EXPECT_EQ(RowState(0), kChangedState);
        }
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        m_window.reset();
    }
}

}  // namespace

#include "activation_test.moc"
