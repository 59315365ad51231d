// SPDX-License-Identifier: MIT
// What the main window's initialisation leaves for the user to see: title,
// layout, controls by id, list columns and state images, the add button's
// picture, the loaded rows, the period timer and both menus.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/window/command_ids.h"
#include "app/window/window_title.h"
#include "engine/watch_table.h"
#include "platform/version.h"
#include "res/pictures.h"
#include "tests/app/app_fixture.h"

namespace {

// Opens the main window on settings written by each test and checks what the user then sees:
// title, layout, list, pictures, period and menus. Settings must be written before Open, which
// loads them; one test leaves them out to see the error message. Pictures and focus drawing are
// checked by rendering to images and comparing pixels, with this helper bringing icons to one size
// and format first.
QImage IconImage(const QIcon& icon) {
    return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
}

using MainWindowTest = AppTest;

// The title names the version and, for a folder other than the launcher's,
// the folder. The layout's size is the window's first size and its least;
// it may grow, with no maximise button.
TEST_F(MainWindowTest, TitleNamesTheVersionAndTheFolderAndTheLayoutSizeIsTheLeast) {
    WriteSettings({});
    CWatchDialog& window = Open();
    char version[32];
    const QString plain = QString("Tolvane ") + GetVersionString(version, sizeof version);
    EXPECT_EQ(window.windowTitle(), plain + QString::fromUtf8(" \u2014 ") +
                                        QFileInfo(QDir::currentPath()).canonicalFilePath());
    EXPECT_EQ(window.size(), CWatchDialog::LayoutSize());
    EXPECT_EQ(window.minimumSize(), CWatchDialog::LayoutSize());
    EXPECT_GT(window.maximumWidth(), window.width()) << "the window may grow";
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowCloseButtonHint));
}

TEST(MainWindowTitle, NamesEveryFolderButTheLaunchers) {
    const struct {
        const char* folder;
        const char* expected;
    } cases[] = {
        {"/home/ann/.config/tolvane", "Tolvane 0.820"},
        {"/home/ann/watch/work", "Tolvane 0.820 \u2014 ~/watch/work"},
        {"/home/ann", "Tolvane 0.820 \u2014 ~"},
        {"/home/annex", "Tolvane 0.820 \u2014 /home/annex"},
        {"/srv/watch", "Tolvane 0.820 \u2014 /srv/watch"},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(MainWindowTitle("0.820", each.folder, "/home/ann/.config/tolvane", "/home/ann"),
                  QString::fromUtf8(each.expected))
            << each.folder;
    }
}

// The add bar read left to right: add button, name box, URL box, then the
// window menu button at the right end; below it the list, then the status
// line. Typing starts in the URL box.
TEST_F(MainWindowTest, AddBarListAndStatusLineStackTopToBottom) {
    WriteSettings({});
    CWatchDialog& window = Open();
    auto* url = Find<QLineEdit>(IDC_URL_BOX);
    auto* add = Find<QPushButton>(IDC_ADD_BUTTON);
    auto* name = Find<QLineEdit>(IDC_NAME_BOX);
    auto* status = Find<QLabel>(IDC_STATUS_LINE);
    auto* menuButton = window.findChild<QToolButton*>();
    // The geometry checks below dereference these pointers, so a missing control ends the test
    // here.
    ASSERT_TRUE(url && add && name && status && menuButton);
    EXPECT_EQ(Find<CWatchList>(IDC_WATCH_LIST), &List());
    // QRect's right() is the last column inside the rectangle, left + width - 1. A button at 10
    // with width 20 ends at 29, so a box starting at 30 passes and one starting at 29 overlaps and
    // fails.
    EXPECT_LT(add->geometry().right(), name->geometry().left());
    EXPECT_LT(name->geometry().right(), url->geometry().left());
    EXPECT_LT(url->geometry().right(), menuButton->geometry().left());
    EXPECT_LE(menuButton->geometry().right(), List().geometry().right());
    EXPECT_LT(url->geometry().bottom(), List().geometry().top());
    EXPECT_LT(List().geometry().bottom(), status->geometry().top());
    EXPECT_LE(status->geometry().bottom(), window.height());
    EXPECT_EQ(status->text(), "Satus: Idle");
    EXPECT_EQ(QApplication::focusWidget(), url) << "focus starts in the URL box";
    EXPECT_FALSE(add->icon().isNull()) << "the add button shows bitmap 131";
    // With no size available value(0) gives an invalid QSize, so the check fails instead of
    // reading past the end.
    EXPECT_EQ(add->icon().availableSizes().value(0), QSize(19, 18));
}

TEST_F(MainWindowTest, ListHasThreeColumnsAGridAndSelectsOneRow) {
    WriteSettings({});
    Open();
    ASSERT_EQ(List().columnCount(), 3);
    const char* headings[] = {"?", "Name", "URL"};
    // The URL column takes the rest of the rows' width: no empty header end.
    const int widths[] = {20, 100, List().viewport()->width() - 120};
    for (int column = 0; column < 3; ++column) {
        EXPECT_EQ(List().horizontalHeaderItem(column)->text().toStdString(), headings[column]);
        EXPECT_EQ(List().columnWidth(column), widths[column]) << "column " << column;
    }
    EXPECT_TRUE(List().showGrid());
    EXPECT_EQ(List().selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(List().selectionMode(), QAbstractItemView::SingleSelection);
}

// The rows of the file, in the watched state with icon 129, and the period
// timer running with the period of index 0; nothing asks the user anything.
TEST_F(MainWindowTest, RowsOfTheFileAreWatchedAndThePeriodRuns) {
    // The second entry has an empty name and an upper-case scheme, to show that both are listed
    // exactly as written.
    WriteSettings({{"First", "http://127.0.0.1:9/a", 77}, {"", "HTTP://127.0.0.1:9/b", 0}});
    CWatchDialog& window = Open();
    ASSERT_EQ(List().rowCount(), 2);
    EXPECT_EQ(RowText(0, kNameColumn), "First");
    EXPECT_EQ(RowText(0, kAddressColumn), "http://127.0.0.1:9/a");
    EXPECT_EQ(RowText(1, kNameColumn), "");
    EXPECT_EQ(RowText(1, kAddressColumn), "HTTP://127.0.0.1:9/b");
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(RowState(row), kWatchedState);
        // Compares pixels, because two QIcon objects cannot be compared for equality.
        EXPECT_EQ(IconImage(List().item(row, kStateColumn)->icon()),
                  IconImage(PictureIcon(kIconWatched)));
        // The state is shown by its picture alone; the cell has no text.
        EXPECT_EQ(List().item(row, kStateColumn)->text(), "");
    }
    EXPECT_EQ(window.Engine().Slot(0), 77);
    EXPECT_TRUE(window.PeriodTimer().isActive());
    EXPECT_EQ(window.PeriodTimer().interval(), 60000);
    EXPECT_TRUE(m_modals.seen.empty());
}

// What each item does is the commands' tests' business; here, what the user
// reads.
TEST_F(MainWindowTest, ContextMenuOffersItsEnabledCommandsInOrder) {
    WriteSettings({});
    CWatchDialog& window = Open();
    QStringList texts;
    for (QAction* item : window.ContextMenu()->actions()) {
        texts << (item->isSeparator() ? QStringLiteral("-") : item->text());
        EXPECT_TRUE(item->isEnabled()) << item->text().toStdString();
    }
    EXPECT_EQ(texts,
              QStringList({"Mark URL checked", "Mark All URLs checked", "Suppress URL",
                           "Modify URL", "Launch Watcher", "Settings", "Show changes\u2026"}));
}

// Each item, picked with a row selected, does what it says.
TEST_F(MainWindowTest, EachContextMenuItemRunsItsCommand) {
    // Neither baseline matches its page's checksum, so the first pass marks both rows as changed.
    WriteSettings({{"Zero", ServeText("/0", "zero\n"), 10}, {"One", ServeText("/1", "one\n"), 11}});
    CWatchDialog& window = Open();
    const auto pick = [&](const QString& text) {
        // Selected before every pick because some commands take the selection away: a row marked
        // as checked is no longer selected.
        List().selectRow(0);
        for (QAction* item : window.ContextMenu()->actions()) {
            if (item->text() == text) {
                item->trigger();
                return true;
            }
        }
        // An item that is missing or has another text gives false, which stops the test at the
        // ASSERT around the call.
        return false;
    };
    const auto lastModal = [&] {
        return m_modals.seen.empty() ? QString() : m_modals.seen.back().className;
    };

    ASSERT_TRUE(pick("Modify URL"));
    EXPECT_EQ(lastModal(), "CEntryDialog");
    ASSERT_TRUE(pick("Settings"));
    EXPECT_EQ(lastModal(), "CSettingsDialog");

    ASSERT_TRUE(pick("Launch Watcher"));
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(Find<QLabel>(IDC_STATUS_LINE)->text(), "Status: URLs checking done. ");
    // Also the precondition of the next step: marking the row has a changed state to undo.
    EXPECT_EQ(RowState(0), kChangedState) << "the pass found a new page";

    ASSERT_TRUE(pick("Mark URL checked"));
    ASSERT_TRUE(WaitFor([&] { return RowState(0) == kWatchedState; }));

    // Set right before marking all, so the watched state found afterwards comes from that command.
    window.SetRowState(1, kChangedState);
    ASSERT_TRUE(pick("Mark All URLs checked"));
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(Find<QLabel>(IDC_STATUS_LINE)->text(), "marking all URLs done.");
    EXPECT_EQ(RowState(1), kWatchedState);

    // Comes last because it removes a row the earlier steps use. "One" then moves up to row 0.
    ASSERT_TRUE(pick("Suppress URL"));
    ASSERT_EQ(List().rowCount(), 1);
    EXPECT_EQ(RowText(0, kNameColumn), "One");
}

TEST_F(MainWindowTest, WindowMenuEndsWithAboutAndSettings) {
    WriteSettings({});
    CWatchDialog& window = Open();
    const QList<QAction*> system = window.WindowMenu()->actions();
    ASSERT_EQ(system.size(), 5);
    // Each item carries its command id as data, the same values OnSysCommand takes.
    EXPECT_EQ(system[0]->data().toInt(), SC_MINIMIZE);
    EXPECT_EQ(system[1]->data().toInt(), SC_CLOSE);
    EXPECT_TRUE(system[2]->isSeparator());
    EXPECT_EQ(system[3]->text(), "&About Tolvane...");
    EXPECT_EQ(system[3]->data().toInt(), IDM_SYS_ABOUT);
    EXPECT_EQ(system[4]->text(), "&Settings");
    EXPECT_EQ(system[4]->data().toInt(), IDM_SYS_SETTINGS);
}

TEST_F(MainWindowTest, WithoutSettingsFileTellsTheUserAndStartsEmpty) {
    // No settings are written first, so there is no file to load and the message appears while the
    // window opens.
    CWatchDialog& window = Open();
    ASSERT_EQ(m_modals.seen.size(), 1u);
    EXPECT_EQ(m_modals.seen[0].text, "ini file can't be opened !");
    EXPECT_EQ(m_modals.seen[0].title, "Tolvane");
    EXPECT_EQ(m_modals.seen[0].icon, QMessageBox::Critical);
    EXPECT_EQ(List().rowCount(), 0);
    // The period falls back to the same minute that index 0 gives.
    EXPECT_EQ(window.PeriodTimer().interval(), 60000);
}

TEST_F(MainWindowTest, PeriodFromEnvironmentReplacesEveryPeriod) {
    // The testing and troubleshooting aid; anything but a positive number
    // is ignored.
    const std::vector<std::pair<const char*, int>> cases = {
        {"1500", 1500}, {"0", 1800000}, {"abc", 1800000}, {"15x", 1800000}};
    for (const auto& [value, expected] : cases) {
        qputenv("TOLVANE_PERIOD_MS", value);
        // Index 2 stands for 1800000 ms, half an hour, so an ignored value is recognised by that
        // interval. "15x" must be ignored as a whole and not be read as 15.
        WriteSettings({}, "TimerPeriod=2\r\n");
        // A new window for each value: the interval is read straight after construction, so the
        // variable has to be set before it.
        CWatchDialog window;
        EXPECT_EQ(window.PeriodTimer().interval(), expected) << "TOLVANE_PERIOD_MS=" << value;
    }
    // The environment belongs to the whole test process, and a value left behind would change the
    // period in later tests. The checks above use EXPECT, so a failure still reaches this line.
    qunsetenv("TOLVANE_PERIOD_MS");
}

TEST_F(MainWindowTest, AddBarNamesItsBoxesAndTheMenuButtonIsATabStop) {
    WriteSettings({});
    CWatchDialog& window = Open();
    EXPECT_EQ(Find<QLineEdit>(IDC_NAME_BOX)->placeholderText(), "Name");
    EXPECT_EQ(Find<QLineEdit>(IDC_URL_BOX)->placeholderText(), QString::fromUtf8("http://\u2026"));
    auto* menuButton = window.findChild<QToolButton*>();
    ASSERT_NE(menuButton, nullptr);
    EXPECT_EQ(menuButton->toolTip(), "Window menu");
    // The tab order as the window reads: menu button, add button, name
    // box, URL box, list.
    const std::vector<QWidget*> order = {menuButton, Find(IDC_ADD_BUTTON), Find(IDC_NAME_BOX),
                                         Find(IDC_URL_BOX), &List()};
    order.front()->setFocus();
    for (size_t i = 1; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), order[i]) << "tab stop " << i;
    }
}

// The frame around the button is drawn the same with and without bitmap 131
// on it: the picture stays inside.
TEST_F(MainWindowTest, AddButtonPictureStaysInsideTheButtonFrame) {
    WriteSettings({});
    Open();
    auto* add = Find<QPushButton>(IDC_ADD_BUTTON);
    // Keeps the icon, so that the same button can be drawn without it and then with it again.
    const QIcon picture = add->icon();
    ASSERT_FALSE(picture.isNull());
    add->setIcon(QIcon());
    const QImage plain = add->grab().toImage();
    add->setIcon(picture);
    const QImage drawn = add->grab().toImage();
    ASSERT_EQ(plain.size(), drawn.size());
    // Without this check a button that never drew its picture would pass the frame comparison.
    ASSERT_NE(plain, drawn) << "the picture shows";
    const int ring = 2;  // the frame's outline and its inner edge
    for (int y = 0; y < plain.height(); ++y) {
        for (int x = 0; x < plain.width(); ++x) {
            // True for the outer two pixels on each side. On a button 30 wide these are the
            // columns 0, 1, 28 and 29.
            const bool onFrame =
                x < ring || y < ring || x >= plain.width() - ring || y >= plain.height() - ring;
            if (onFrame) {
                ASSERT_EQ(drawn.pixel(x, y), plain.pixel(x, y))
                    << "the picture covers the frame at " << x << "," << y << " of a "
                    << plain.width() << "x" << plain.height() << " button";
            }
        }
    }
}

// After a click on the list's empty space the focus frame stays on the row
// last clicked, round the whole row as its selection was.
TEST_F(MainWindowTest, FocusFrameGoesRoundTheWholeRow) {
    WriteSettings({{"First", "http://127.0.0.1:9/a", 1}, {"Second", "http://127.0.0.1:9/b", 2}});
    CWatchDialog& window = Open();
    window.setAttribute(Qt::WA_KeyboardFocusChange);  // the keyboard has been used
    QWidget* viewport = List().viewport();
    const QRect url = List().visualItemRect(List().item(0, kAddressColumn));
    // Makes row 0 both selected and current. The second click, 80 pixels below that row, must miss
    // row 1 as well; it clears the selection and leaves the current row.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, url.center());
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(url.center().x(), url.bottom() + 80));
    ASSERT_TRUE(List().hasFocus());
    // These two conditions are the case under test: nothing selected, yet row 0 still current.
    ASSERT_EQ(List().SelectedRow(), -1);
    ASSERT_EQ(List().currentIndex().row(), 0);

    const QImage focused = viewport->grab().toImage();
    Find(IDC_URL_BOX)->setFocus();
    ASSERT_FALSE(List().hasFocus());
    // Only the focus has changed between the two pictures, so the pixels that differ are those of
    // the focus frame.
    const QImage unfocused = viewport->grab().toImage();
    QRect frame;
    for (int y = 0; y < focused.height(); ++y) {
        for (int x = 0; x < focused.width(); ++x) {
            if (focused.pixel(x, y) != unfocused.pixel(x, y)) {
                // Grows the rectangle to enclose each differing pixel. It starts out null, and
                // uniting a null rectangle with another gives the other.
                frame |= QRect(x, y, 1, 1);
            }
        }
    }
    ASSERT_FALSE(frame.isEmpty()) << "no focus frame drawn";
    const QRect state = List().visualItemRect(List().item(0, kStateColumn));
    // The frame must reach from the first column to the last; one round the clicked cell alone
    // would start at the URL column and fail here.
    EXPECT_LE(frame.left(), state.left() + 2) << "the frame starts at the row's left end";
    EXPECT_GE(frame.right(), url.right() - 2);
    EXPECT_LE(frame.bottom(), url.bottom() + 1) << "row 0 only";
}

}  // namespace
