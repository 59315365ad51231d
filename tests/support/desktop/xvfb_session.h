// SPDX-License-Identifier: MIT
// A test desktop for a test program whose widgets run in its own process:
// the X server (and, on request, openbox) started before the application
// exists, and what the test programs on it share: their main() and the
// screenshots they save as test artefacts.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/support/desktop/test_desktop.h"

// Xvfb with a 640 x 480 screen; StartWindowManager adds openbox.
class XvfbSession : public TestDesktop {
public:
    explicit XvfbSession(int timeoutMs = 10000) : TestDesktop(640, 480, timeoutMs) {}
};

// The body of main() for a test program on a private X server. Listing the
// tests needs no display; otherwise it starts Xvfb (and, with
// windowManager, openbox, before the application exists), points Qt's xcb
// platform at it, makes the application and returns what run returns (by
// default RUN_ALL_TESTS()), or 1 when the desktop does not start. The
// application ends before the server.
int RunTestsOnXvfb(int argc, char** argv,
                   const std::function<int(const XvfbSession&)>& run = nullptr,
                   bool windowManager = false);

// The test artefacts folder (TOLVANE_TEST_ARTIFACTS, else the working
// folder), made when it is missing.
std::filesystem::path ArtifactsFolder();

// Saves image as the PNG name in the artefacts folder and prints where;
// fails, naming the file, when it cannot be written.
testing::AssertionResult SaveScreenshot(const QImage& image, const std::string& name);
