// SPDX-License-Identifier: MIT
// The test desktop itself: a retry that never gets what it waits for stops
// at its bound and fails with the count and what it saw, rather than
// trying on until the test's own time runs out.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/desktop/desktop_session.h"

namespace {

TEST(TestDesktopTest, AClickThatNeverTakesFailsAtItsBoundWithWhatItSaw) {
    DesktopSession desktop;
    ASSERT_TRUE(desktop.Error().isEmpty()) << desktop.Error().toStdString();
    int checks = 0;
    const testing::AssertionResult clicked = desktop.ClickUntil(QPoint(500, 300), "1", [&] {
        ++checks;
        return false;
    });
    ASSERT_FALSE(clicked);
    const std::string message = clicked.message();
    EXPECT_NE(message.find("click 1 at 500,300 failed 4 times (at most 4 tries)"),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("the program's windows shown: none"), std::string::npos) << message;
    EXPECT_GT(checks, 4) << "each click is waited on";
}

}  // namespace
