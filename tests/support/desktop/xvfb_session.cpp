// SPDX-License-Identifier: MIT
#include "tests/support/desktop/xvfb_session.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>

// Prepares the surroundings of a GoogleTest program with Qt widgets, then runs it. InitGoogleTest
// comes first because it fills in the list flag and takes its own arguments out of argv before
// QApplication sees them. The screenshot helper writes through ArtifactsFolder.
int RunTestsOnXvfb(int argc, char** argv, const std::function<int(const XvfbSession&)>& run,
                   bool windowManager) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }
    XvfbSession xvfb;
    if (!xvfb.Running()) {
        std::fprintf(stderr, "cannot start Xvfb: %s\n", xvfb.Error().c_str());
        return 1;
    }
    // Set before QApplication is constructed, which reads both variables; the final 1 replaces
    // values inherited from the caller's own session.
    setenv("DISPLAY", xvfb.Display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // Up before the application connects, as on a desktop.
    if (windowManager && !xvfb.StartWindowManager()) {
        std::fprintf(stderr, "%s\n", xvfb.Error().c_str());
        return 1;
    }
    int result = 0;
    {
        QApplication app(argc, argv);
        result = run ? run(xvfb) : RUN_ALL_TESTS();
    }
    return result;
}

std::filesystem::path ArtifactsFolder() {
    const char* folder = std::getenv("TOLVANE_TEST_ARTIFACTS");
    std::filesystem::path path = folder != nullptr ? folder : ".";
    // An existing folder is no error here; one that cannot be made throws.
    std::filesystem::create_directories(path);
    return path;
}

testing::AssertionResult SaveScreenshot(const QImage& image, const std::string& name) {
    const std::string file = (ArtifactsFolder() / name).string();
    if (!image.save(QString::fromStdString(file), "PNG")) {
        return testing::AssertionFailure() << "cannot save " << file;
    }
    std::printf("screenshot: %s\n", file.c_str());
    return testing::AssertionSuccess();
}
