// SPDX-License-Identifier: MIT
// The window at other sizes than its own: what grows, what is kept for the
// next start (and where: never in the settings file), where the boxes of
// the start stand, the keyboard in the list, and the status line of a mark.
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#include "app/window/command_ids.h"
#include "app/window/credentials_dialog.h"
#include "app/window/window_geometry.h"
#include "app/window/window_title.h"
#include "dialogs/entry_dialog.h"
#include "engine/watch_table.h"
#include "platform/private_files.h"
#include "platform/settings_folder.h"
#include "tests/app/app_fixture.h"

namespace {

using WindowGrowthTest = AppTest;

TEST_F(WindowGrowthTest, TheListAndTheUrlColumnTakeWhatTheWindowGains) {
    WriteSettings({{"Page", "http://127.0.0.1:9/page", 1}});
    CWatchDialog& window = Open();
    const QSize layout = CWatchDialog::LayoutSize();
    auto* url = Find<QLineEdit>(IDC_URL_BOX);
    auto* status = Find<QLabel>(IDC_STATUS_LINE);
    auto* menuButton = window.findChild<QToolButton*>();
    const QRect urlBefore = url->geometry();
    const QRect listBefore = List().geometry();
    const QRect statusBefore = status->geometry();
    const QRect menuBefore = menuButton->geometry();
    ASSERT_EQ(List().columnWidth(kNameColumn), 100);
    const int address = List().viewport()->width() - 120;
    ASSERT_EQ(List().columnWidth(kAddressColumn), address);

    window.resize(layout + QSize(120, 80));
    QCoreApplication::processEvents();
    EXPECT_EQ(url->geometry(), urlBefore.adjusted(0, 0, 120, 0));
    EXPECT_EQ(menuButton->geometry(), menuBefore.translated(120, 0));
    EXPECT_EQ(List().geometry(), listBefore.adjusted(0, 0, 120, 80));
    EXPECT_EQ(status->geometry(), statusBefore.translated(0, 80).adjusted(0, 0, 120, 0));
    EXPECT_EQ(List().columnWidth(kStateColumn), 20);
    EXPECT_EQ(List().columnWidth(kNameColumn), 100);
    EXPECT_EQ(List().columnWidth(kAddressColumn), address + 120);

    // Never smaller than the layout; back at its size, the layout as it was.
    window.resize(layout - QSize(50, 50));
    EXPECT_EQ(window.size(), layout);
    QCoreApplication::processEvents();
    EXPECT_EQ(List().geometry(), listBefore);
    EXPECT_EQ(List().columnWidth(kAddressColumn), address);
}

// The Name column fits the longest name, up to half the list, and a name
// cut short there shows whole in its tooltip; the URL column takes the rest
// of the rows' width, whether or not a vertical scroll bar takes some.
TEST_F(WindowGrowthTest, TheNameColumnFitsTheLongestNameUpToHalfTheList) {
    WriteSettings({{"Short", "http://127.0.0.1:9/a", 1}});
    Open();
    const int half = List().width() / 2;
    const QFontMetrics metrics = List().fontMetrics();
    const struct {
        const char* name;
        bool capped;
    } cases[] = {{"Short", false},
                 {"A somewhat longer name, wider than a third of the list", false},
                 {"A name much too long to show whole in half of the list at all, however it is "
                  "laid out",
                  true}};
    for (const auto& each : cases) {
        Window().SetRowText(0, kNameColumn, each.name);
        const int width = List().columnWidth(kNameColumn);
        const int text = metrics.horizontalAdvance(QString::fromUtf8(each.name));
        if (each.capped) {
            EXPECT_EQ(width, half) << each.name;
        } else {
            EXPECT_GE(width, std::max(100, text)) << each.name;
            EXPECT_LE(width, std::max(100, text + 16)) << each.name;
        }
        EXPECT_EQ(List().NameCut(0), each.capped) << each.name;
        EXPECT_EQ(List().columnWidth(kStateColumn) + width + List().columnWidth(kAddressColumn),
                  List().viewport()->width())
            << each.name;
    }
    // Rows enough for a vertical scroll bar: the URL column gives way to it.
    for (int i = 1; i < 20; ++i) {
        Window().Engine().AddEntry(("http://127.0.0.1:9/" + std::to_string(i)).c_str(), "more");
    }
    QCoreApplication::processEvents();
    ASSERT_TRUE(List().verticalScrollBar()->isVisible());
    EXPECT_EQ(List().columnWidth(kStateColumn) + List().columnWidth(kNameColumn) +
                  List().columnWidth(kAddressColumn),
              List().viewport()->width());
    // The cut name's tooltip gives it whole.
    const QPoint at = List().visualItemRect(List().item(0, kNameColumn)).center();
    QHelpEvent help(QEvent::ToolTip, at, List().viewport()->mapToGlobal(at));
    QApplication::sendEvent(List().viewport(), &help);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text().toStdString(), cases[2].name);
    QToolTip::hideText();
}

TEST_F(WindowGrowthTest, SizeAndPlaceComeBackAtTheNextStartAndTheSettingsFileStaysAsItWas) {
    WriteSettings({{"Page", "http://127.0.0.1:9/page", 1}});
    CWatchDialog& first = Open();
    const int listWidth = List().width();
    const QSize grown = CWatchDialog::LayoutSize() + QSize(90, 40);
    first.resize(grown);
    first.move(40, 30);
    QCoreApplication::processEvents();
    const QPoint place = first.pos();
    m_window.reset();
    const std::string saved = SettingsFile();
    EXPECT_EQ(saved.find("size"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("[folder-"), std::string::npos) << saved;
    const std::string state = TempDir::Read(CWindowGeometry::StateFilePath().toStdString());
    EXPECT_NE(state.find("size="), std::string::npos) << state;

    CWatchDialog& second = Open();
    EXPECT_EQ(second.size(), grown);
    EXPECT_EQ(List().width(), listWidth + 90);
    EXPECT_EQ(second.pos(), place);
}

// A place kept under the group an earlier version named the folder by (a
// hash of another kind) is found by the folder it names, and moved to the
// group of today's name.
TEST_F(WindowGrowthTest, APlaceKeptUnderAnEarlierNameOfTheFolderComesBack) {
    WriteSettings({{"Page", "http://127.0.0.1:9/page", 1}});
    const QSize kept = CWatchDialog::LayoutSize() + QSize(70, 30);
    const QString earlier = QStringLiteral("folder-5e2a0c1d9b7f3e64");
    {
        std::string problem;
        ASSERT_TRUE(OpenPrivateFolder(StateFolder(), 1, problem)) << problem;
        QSettings state(CWindowGeometry::StateFilePath(), QSettings::IniFormat);
        state.setValue(earlier + QStringLiteral("/folder"), WindowSettingsFolder());
        state.setValue(earlier + QStringLiteral("/place"), QPoint(50, 40));
        state.setValue(earlier + QStringLiteral("/size"), kept);
        state.setValue(QStringLiteral("folder-00000000000000aa/folder"), QStringLiteral("/other"));
    }
    CWatchDialog& window = Open();
    EXPECT_EQ(window.size(), kept);
    m_window.reset();
    QSettings state(CWindowGeometry::StateFilePath(), QSettings::IniFormat);
    const QStringList groups = state.childGroups();
    EXPECT_FALSE(groups.contains(earlier)) << groups.join(' ').toStdString();
    EXPECT_TRUE(groups.contains(QStringLiteral("folder-00000000000000aa")));
    EXPECT_EQ(groups.filter(QStringLiteral("folder-")).size(), 2) << groups.join(' ').toStdString();
}

// "ini file can't be opened !" comes before the window is shown: it stands
// in the middle of the screen the window opens on, not in its corner.
TEST_F(WindowGrowthTest, TheBoxOfTheStartStandsInTheMiddleOfTheScreen) {
    QRect box;
    m_modals.answer = [&](QWidget* modal) {
        box = modal->frameGeometry();
        static_cast<QDialog*>(modal)->accept();
        return true;
    };
    Open();
    m_modals.answer = nullptr;
    ASSERT_EQ(m_modals.seen.size(), 1u);
    EXPECT_EQ(m_modals.seen[0].text, "ini file can't be opened !");
    const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
    EXPECT_LE((box.center() - centre).manhattanLength(), 4)
        << "box at " << box.x() << "," << box.y() << " " << box.width() << "x" << box.height();
}

// Home and End select the first and the last row; the commands of the
// context menu, opened from the keyboard, then act on that row.
TEST_F(WindowGrowthTest, HomeAndEndSelectTheFirstAndTheLastRow) {
    WriteSettings({{"First", "http://127.0.0.1:9/1", 1},
                   {"Middle", "http://127.0.0.1:9/2", 2},
                   {"Last", "http://127.0.0.1:9/3", 3}});
    Open();
    List().setFocus();
    List().selectRow(1);
    const std::pair<Qt::Key, int> keys[] = {{Qt::Key_Home, 0}, {Qt::Key_End, 2}};
    for (const auto& [key, row] : keys) {
        QTest::keyClick(&List(), key);
        EXPECT_EQ(List().SelectedRow(), row) << "key " << key;
        EXPECT_EQ(List().currentIndex().row(), row) << "key " << key;

        std::string edited;
        m_modals.answer = [&](QWidget* modal) {
            if (auto* address = FindControl<QLineEdit>(modal, CEntryDialog::kAddressBox)) {
                edited = address->text().toStdString();
            }
            static_cast<QDialog*>(modal)->reject();
            return true;
        };
        // The menu key, then "Modify URL" (the fourth item) from the keyboard.
        QTimer::singleShot(0, [] {
            QWidget* menu = QApplication::activePopupWidget();
            ASSERT_NE(menu, nullptr);
            for (int down = 0; down < 4; ++down) {
                QTest::keyClick(menu, Qt::Key_Down);
            }
            QTest::keyClick(menu, Qt::Key_Return);
        });
        // The menu key's request, as the platform sends it to the list.
        QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(10, 10),
                                  List().mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(&List(), &request);
        QCoreApplication::processEvents();
        m_modals.answer = nullptr;
        EXPECT_EQ(edited, "http://127.0.0.1:9/" + std::to_string(row + 1)) << "key " << key;
    }
}

// While "Mark URL checked" fetches (here: while its credentials prompt is
// open), the status line names the entry; afterwards it is idle again.
TEST_F(WindowGrowthTest, TheStatusLineNamesTheEntryWhileAMarkFetches) {
    m_server.Serve("/members", ScriptedReply::Page(
                                   "no\n", 401, "WWW-Authenticate: Basic realm=\"Members\"\r\n"));
    WriteSettings({{"Members", m_server.Url("/members"), 1}});
    Open();
    auto* status = Find<QLabel>(IDC_STATUS_LINE);
    QString during;
    m_modals.answer = [&](QWidget* modal) {
        during = status->text();
        static_cast<QDialog*>(modal)->reject();
        return true;
    };
    List().selectRow(0);
    Window().OnCommand(ID_MARK_URL_CHECKED);
    ASSERT_TRUE(WaitForIdle());  // the mark runs on a worker
    m_modals.answer = nullptr;
    EXPECT_EQ(during, "Status: now checking -> Members");
    EXPECT_EQ(status->text(), "Satus: Idle");
}

}  // namespace
