// SPDX-License-Identifier: MIT
// The About box on a real X server: a screenshot saved as a test artefact,
// with the home-page link drawn blue and underlined.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "dialogs/about_dialog.h"
#include "dialogs/control_id.h"
#include "engine/watch_engine.h"
#include "linkedit/link_edit.h"
#include "tests/dialogs/xvfb_session.h"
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
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, 5000));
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
        5000);

    const char* artifacts = std::getenv("TOLVANE_TEST_ARTIFACTS");
    const std::filesystem::path folder = artifacts != nullptr ? artifacts : ".";
    std::filesystem::create_directories(folder);
    const std::string file = (folder / "about_box.png").string();
    ASSERT_TRUE(shot.save(QString::fromStdString(file), "PNG")) << file;
    std::printf("screenshot: %s\n", file.c_str());

    // The underline is a blue line about as wide as the link's text; the
    // letters alone make only short runs.
    EXPECT_TRUE(drawn) << "longest blue run " << LongestBlueRun(shot, editOnScreen)
                       << " px for a link " << linkWidth << " px wide";
    EXPECT_EQ(shot.pixelColor(editOnScreen.topLeft() + QPoint(1, 1)), QColor(212, 208, 200));
}

}  // namespace

// The program brings up its own X server before the application is made;
// listing the tests needs neither.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }
    XvfbSession xvfb;
    if (!xvfb.Running()) {
        std::fprintf(stderr, "cannot start Xvfb: %s\n", xvfb.Error().c_str());
        return 1;
    }
    setenv("DISPLAY", xvfb.Display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    int result = 0;
    {
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
