// SPDX-License-Identifier: MIT
// The changes view on a real X server with a window manager: a page changes,
// the row's tooltip gives the counts, "Show changes…" from the row's menu
// shows the added line, and "Mark URL checked" closes the view and takes
// the page as the new baseline. Screenshots of the view in a light and a
// dark palette go to the test artefacts folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QLayout>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyleFactory>
#include <QTest>
#include <QToolTip>
#include <cstdio>
#include <cstdlib>

#include "app/window/command_ids.h"
#include "app/window/watch_dialog.h"
#include "app/window/watch_list.h"
#include "dialogs/changes_dialog.h"
#include "dialogs/control_id.h"
#include "dialogs/modal_runner.h"
#include "fetch/checksum.h"
#include "fetch/fetch_page.h"
#include "tests/dialogs/browser_stand_in.h"
#include "tests/support/desktop/waits.h"
#include "tests/support/desktop/xvfb_session.h"
#include "tests/support/http_server.h"
#include "tests/support/recording_window.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 10000) {
    return QTest::qWaitFor(condition, Scaled(timeoutMs));
}

// What the X server shows of a window, once it shows anything.
QImage ShotOf(QWidget& window) {
    QImage shot;
    WaitFor([&] {
        shot = window.screen()->grabWindow(window.winId()).toImage();
        return !shot.isNull() && shot.width() > 0;
    });
    return shot;
}

class ChangesEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_server.ServePage("/check_TLVN_update.html", "up to date\n", "text/plain");
        qputenv("TOLVANE_UPDATE_URL", m_server.Url("/check_TLVN_update.html").c_str());
    }
    int ChecksumOf(const std::string& path) {
        std::vector<char> buffer(kPageBufferSize);
        int length = 0;
        EXPECT_EQ(FetchPage(m_server.Url(path).c_str(), buffer.data(), kPageBufferSize, &length),
                  kFetchOk);
        return PageChecksum(buffer.data(), length);
    }

    TempDir m_dir;
    TempDir m_state;
    ScopedWorkingDir m_cwd{m_dir.Path()};
    ScopedEnv m_stateHome{"XDG_STATE_HOME", m_state.Path().string()};
    LoopbackHttpServer m_server;
};

TEST_F(ChangesEndToEndTest, APageChangesAndTheViewShowsItThenMarksItChecked) {
    const std::string page = "<h1>Opening hours</h1>\n<p>Mon-Fri 9-17</p>\n";
    m_server.ServePage("/hours", page);
    m_dir.Write("Tolvane.ini", "[Settings]\nDisableSWCheckUpdt=1\n[UrltoWatch_0]\nChksum=" +
                                   std::to_string(ChecksumOf("/hours")) +
                                   "\nName=Shop\nURL=" + m_server.Url("/hours") + "\n");
    CWatchDialog window;
    window.move(40, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, Scaled(10000)));
    CWatchList& list = *window.List();
    const auto runPass = [&] {
        window.OnCommand(ID_LAUNCH_WATCHER);
        return WaitFor([&] { return !window.Engine().IsWorkerRunning(); });
    };

    // The first pass finds the page as the file's checksum has it and keeps
    // its text; then the page changes and the next pass finds it.
    ASSERT_TRUE(runPass());
    ASSERT_EQ(window.GetRowState(0), kWatchedState);
    m_server.ServePage("/hours", page + "<p>Sat 10-14</p>\n");
    ASSERT_TRUE(runPass());
    ASSERT_EQ(window.GetRowState(0), kChangedState);

    // The pointer rests on the row: its tooltip gives the counts.
    const QPoint row = list.visualItemRect(list.item(0, kNameColumn)).center();
    QTest::mouseMove(list.viewport(), row);
    QHelpEvent help(QEvent::ToolTip, row, list.viewport()->mapToGlobal(row));
    QApplication::sendEvent(list.viewport(), &help);
    ASSERT_TRUE(WaitFor([] { return QToolTip::isVisible(); }));
    EXPECT_TRUE(QToolTip::text().startsWith(QStringLiteral("+1 \u22120 lines since ")))
        << QToolTip::text().toStdString();
    QToolTip::hideText();

    // The row's menu: "Show changes…", picked with the keyboard.
    QString shownText;
    bool markClosed = false;
    const ModalAnswerer previous = SetModalAnswerer([&](QDialog& dialog) {
        dialog.setGeometry(10, 10, 600, 400);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, Scaled(10000)));
        WaitFor([&] { return dialog.width() == 600 && dialog.height() == 400; });
        dialog.layout()->activate();
        shownText =
            FindControl<QPlainTextEdit>(&dialog, CChangesDialog::kChangesText)->toPlainText();
        ShotOf(dialog).save(
            QString::fromStdString((ArtifactsFolder() / "changes_view_e2e.png").string()));
        auto* mark = FindControl<QPushButton>(&dialog, CChangesDialog::kMarkButton);
        QTest::mouseClick(mark, Qt::LeftButton);
        markClosed = !dialog.isVisible();
    });
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, row);
    ASSERT_EQ(list.SelectedRow(), 0);
    QTimer::singleShot(0, [] {
        WaitFor([] { return QApplication::activePopupWidget() != nullptr; });
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(menu->actions().back()->isEnabled());
        QTest::keyClick(menu, Qt::Key_Up);  // from no item, to the last one
        QTest::keyClick(menu, Qt::Key_Return);
    });
    const int requests = m_server.RequestCount("/hours");
    QContextMenuEvent request(QContextMenuEvent::Mouse, row, list.viewport()->mapToGlobal(row));
    QApplication::sendEvent(list.viewport(), &request);
    SetModalAnswerer(previous);

    EXPECT_TRUE(shownText.contains(QStringLiteral("\n+ Sat 10-14"))) << shownText.toStdString();
    EXPECT_TRUE(markClosed) << "the view closed at once";
    // The mark fetches on a worker.
    ASSERT_TRUE(WaitFor([&] { return !window.Engine().IsWorkerRunning(); }));
    EXPECT_EQ(m_server.RequestCount("/hours"), requests + 1) << "the page fetched again";
    EXPECT_EQ(window.GetRowState(0), kWatchedState);
    EXPECT_EQ(window.Engine().Slot(0), ChecksumOf("/hours")) << "the new baseline";
    EXPECT_EQ(window.RowToolTip(0), "");
    window.close();
    WaitFor([&] { return !window.isVisible(); });
}

// The view of one change in a light and in a dark palette: the text area
// takes the palette's base, the tinted lines stay near it, and the text
// keeps its own colour.
TEST_F(ChangesEndToEndTest, ScreenshotsInALightAndADarkPalette) {
    CRecordingWindow memory;
    memory.InsertRow(0);
    const std::string address = "http://127.0.0.1:9/hours";
    memory.SetRowText(0, kAddressColumn, address.c_str());
    CWatchEngine engine(memory);
    engine.TextHistory().SetSettingsFolder(m_dir.Path().string());
    std::string older = "Opening hours\n";
    for (int i = 1; i <= 12; ++i) {
        older += "Shop " + std::to_string(i) + " open Mon-Fri 9-17\n";
    }
    std::string newer = older;
    newer.replace(newer.find("Shop 3 open Mon-Fri 9-17"), 24, "Shop 3 open Mon-Sat 9-18");
    newer += "Sale ends today\n";
    const std::string key = EntryHistoryKey(address, "", false);
    ASSERT_TRUE(engine.TextHistory().Keep(key, older, 1798900000));
    ASSERT_TRUE(engine.TextHistory().Keep(key, newer, 1798903600));

    QPalette dark;
    dark.setColor(QPalette::Window, QColor(45, 45, 48));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::AlternateBase, QColor(45, 45, 48));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::Button, QColor(60, 60, 64));
    dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    dark.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
    struct Case {
        const char* name;
        QPalette palette;
        bool darkBase;
    };
    const Case cases[] = {
        {"changes_view_light.png", QApplication::style()->standardPalette(), false},
        {"changes_view_dark.png", dark, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QApplication::setPalette(c.palette);
        CChangesDialog dialog(engine, 0, QStringLiteral("Shop"));
        dialog.resize(640, 360);
        dialog.move(20, 20);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, Scaled(10000)));
        auto* text = FindControl<QPlainTextEdit>(&dialog, CChangesDialog::kChangesText);
        QImage shot;
        const QRect area(text->viewport()->mapTo(&dialog, QPoint(0, 0)), text->viewport()->size());
        ASSERT_TRUE(WaitFor([&] {
            shot = ShotOf(dialog);
            // Drawn once the corner of the text area has the base colour.
            return shot.pixelColor(area.bottomRight() - QPoint(4, 4)) ==
                   c.palette.color(QPalette::Base);
        }));
        ASSERT_TRUE(SaveScreenshot(shot, c.name));

        // Every pixel of the text area is near the base, or is text.
        int nearBase = 0;
        int textLike = 0;
        const int baseLightness = c.palette.color(QPalette::Base).lightness();
        for (int y = area.top(); y <= area.bottom(); y += 2) {
            for (int x = area.left(); x <= area.right(); x += 2) {
                const int lightness = shot.pixelColor(x, y).lightness();
                nearBase += std::abs(lightness - baseLightness) < 50 ? 1 : 0;
                textLike += c.darkBase ? (lightness > 150 ? 1 : 0) : (lightness < 100 ? 1 : 0);
            }
        }
        EXPECT_GT(nearBase, area.width() * area.height() / 4 * 8 / 10) << "mostly the base";
        EXPECT_GT(textLike, 50) << "text drawn in the palette's text colour";
        dialog.hide();
    }
    QApplication::setPalette(QApplication::style()->standardPalette());
}

}  // namespace

// The program brings up its own X server and window manager before the
// application is made; listing the tests needs neither.
int main(int argc, char** argv) {
    return RunTestsOnXvfb(
        argc, argv,
        [](const XvfbSession&) {
            // Same look on every desktop.
            QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
            // No opener or browser of the machine's is within the window's reach.
            const CBrowserStandIn noOpener(CBrowserStandIn::kNoOpener);
            return RUN_ALL_TESTS();
        },
        true);
}
