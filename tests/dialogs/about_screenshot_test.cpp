// SPDX-License-Identifier: MIT
// The About box on a real X server: a screenshot saved as a test artefact,
// with the home-page link drawn blue and underlined.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include "dialogs/about_dialog.h"
#include "dialogs/control_id.h"
#include "dialogs/entry_dialog.h"
#include "dialogs/settings_dialog.h"
#include "engine/watch_engine.h"
#include "linkedit/link_edit.h"
#include "tests/support/desktop/waits.h"
#include "tests/support/desktop/xvfb_session.h"
#include "tests/support/recording_window.h"

namespace {

bool IsLinkBlue(const QColor& c) {
    return c.blue() >= 160 && c.red() <= 96 && c.green() <= 96;
}

// The longest horizontal run of link-blue pixels within area of image.
int LongestBlueRun(const QImage& image, const QRect& area) {
    int longest = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        int run = 0;
        for (int x = area.left(); x <= area.right(); ++x) {
            run = IsLinkBlue(image.pixelColor(x, y)) ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    return longest;
}

TEST(AboutScreenshot, LinkIsDrawnBlueAndUnderlined) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    CRecordingWindow window;
    CWatchEngine engine(window);
    CAboutDialog dialog(&engine);
    dialog.move(20, 20);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, Scaled(5000)));
    auto* edit = FindControl<CLinkEdit>(&dialog, CAboutDialog::kLinkEdit);
    ASSERT_NE(edit, nullptr);
    ASSERT_EQ(edit->Links().size(), 1u);
    const LinkRect& link = edit->Links().front().rect;
    const int linkWidth = link.right - link.left;
    ASSERT_GT(linkWidth, 0);

    // What the X server shows, taken until the link has been drawn (bounded).
    const QRect editOnScreen(edit->viewport()->mapTo(&dialog, QPoint(0, 0)),
                             edit->viewport()->size());
    QImage shot;
    const bool drawn = QTest::qWaitFor(
        [&] {
            shot = dialog.screen()->grabWindow(dialog.winId()).toImage();
            return !shot.isNull() && LongestBlueRun(shot, editOnScreen) >= linkWidth * 3 / 4;
        },
        Scaled(5000));

    ASSERT_TRUE(SaveScreenshot(shot, "about_box.png"));

    // The underline is a blue line about as wide as the link's text; the
    // letters alone make only short runs.
    EXPECT_TRUE(drawn) << "longest blue run " << LongestBlueRun(shot, editOnScreen)
                       << " px for a link " << linkWidth << " px wide";
    // No box of another grey around the link: the dialog's own background.
    EXPECT_EQ(shot.pixelColor(editOnScreen.topLeft() + QPoint(1, 1)),
              dialog.palette().color(QPalette::Window));
    EXPECT_EQ(shot.pixelColor(editOnScreen.topLeft() + QPoint(1, 1)),
              shot.pixelColor(editOnScreen.topLeft() - QPoint(3, 0)));
}

// The three dialogs have fixed sizes: they ask the window manager for a
// title bar with the close box and the window menu only, no minimise or
// maximise (the decoration and function words of the Motif hints).
TEST(DialogDecorations, AskForNoMinimiseOrMaximiseButtons) {
    CRecordingWindow window;
    window.InsertRow(0);
    CWatchEngine engine(window);
    CAboutDialog about(&engine);
    CSettingsDialog settings(&engine);
    CEntryDialog entry(&window, 0);
    for (QDialog* dialog : {static_cast<QDialog*>(&about), static_cast<QDialog*>(&settings),
                            static_cast<QDialog*>(&entry)}) {
        SCOPED_TRACE(dialog->windowTitle().toStdString());
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog, Scaled(5000)));
        QProcess xprop;
        xprop.start("xprop", {"-id", QString::number(dialog->winId()), "_MOTIF_WM_HINTS"});
        ASSERT_TRUE(xprop.waitForFinished(10000));
        const QString answer = QString::fromLatin1(xprop.readAllStandardOutput());
        const QStringList words = answer.mid(answer.indexOf('=') + 1).split(',');
        ASSERT_GE(words.size(), 3) << answer.toStdString();
        bool ok = true;
        const unsigned flags = words[0].trimmed().toUInt(&ok, 16);
        const unsigned functions = words[1].trimmed().toUInt(&ok, 16);
        const unsigned decorations = words[2].trimmed().toUInt(&ok, 16);
        EXPECT_EQ(flags & 3u, 3u) << "functions and decorations are both given";
        EXPECT_EQ(functions & 0x18u, 0u) << "no minimise (0x8) or maximise (0x10) function";
        EXPECT_NE(functions & 0x20u, 0u) << "the close function";
        EXPECT_EQ(decorations & 0x60u, 0u) << "no minimise (0x20) or maximise (0x40) button";
        EXPECT_NE(decorations & 0x08u, 0u) << "a title bar";
        dialog->hide();
    }
}

}  // namespace

// The program brings up its own X server before the application is made;
// listing the tests needs neither.
int main(int argc, char** argv) {
    return RunTestsOnXvfb(argc, argv);
}
