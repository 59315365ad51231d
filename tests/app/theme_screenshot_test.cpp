// SPDX-License-Identifier: MIT
// Screenshots of the main window (light and dark, with a watched, a changed
// and a failed row, the failed row's tooltip shown) and of the About box on
// the dark palette, taken on an X server of the test's own and saved as test
// artefacts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QToolTip>

#include "dialogs/about_dialog.h"
#include "engine/watch_table.h"
#include "tests/app/app_fixture.h"
#include "tests/support/desktop/waits.h"
#include "tests/support/desktop/xvfb_session.h"

namespace {

using ThemeScreenshot = AppTest;

TEST_F(ThemeScreenshot, MainWindowAndAboutBoxLightAndDark) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    const QPalette light = QApplication::style()->standardPalette();
    for (const auto& [theme, palette] :
         {std::pair{"light", light}, std::pair{"dark", DarkPalette()}}) {
        QApplication::setPalette(palette);
        m_window.reset();
        WriteSettings({{"Watched", "http://127.0.0.1:9/watched", 1},
                       {"Changed", "http://127.0.0.1:9/changed", 2},
                       {"Failed", "http://127.0.0.1:9/failed", 3}});
        CWatchDialog& window = Open();
        window.SetRowState(1, kChangedState);
        window.EntryFetched(2, FetchReport{true, "Error: (7) Couldn't connect to server", {}, 0});

        // The failed row's tooltip, drawn where it shows, below the row.
        const QRect row = List().visualItemRect(List().item(2, kNameColumn));
        const QPoint at = List().viewport()->mapToGlobal(row.center());
        QToolTip::showText(at, List().RowFailure(2), List().viewport());
        QWidget* tip = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (QWidget* top : QApplication::topLevelWidgets()) {
                    if (top->inherits("QTipLabel") && top->isVisible()) {
                        tip = top;
                    }
                }
                return tip != nullptr;
            },
            Scaled(5000)));
        const QImage shown = window.grab().toImage();
        QImage shot(shown.width() + 120, shown.height(), QImage::Format_ARGB32);
        shot.fill(Qt::black);
        QPainter painter(&shot);
        painter.drawImage(0, 0, shown);
        painter.drawPixmap(tip->pos() - window.mapToGlobal(QPoint(0, 0)), tip->grab());
        painter.end();
        EXPECT_TRUE(SaveScreenshot(shot, theme == std::string("light") ? "main_window_light.png"
                                                                       : "main_window_dark.png"));
        QToolTip::hideText();

        if (theme == std::string("dark")) {
            CAboutDialog about(&window.Engine(), &window);
            about.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&about, Scaled(5000)));
            EXPECT_TRUE(SaveScreenshot(about.grab().toImage(), "about_box_dark.png"));
        }
    }
}

}  // namespace

// The program brings up its own X server before the application is made;
// listing the tests needs neither.
int main(int argc, char** argv) {
    return RunTestsOnXvfb(argc, argv);
}
