// SPDX-License-Identifier: MIT
// The contrast rule: ratios of known colour pairs, and the colour chosen
// when a fixed one does not read on its background.
#include <gtest/gtest.h>

#include "res/readable_color.h"

namespace {

TEST(ReadableColor, ContrastRatiosOfKnownPairs) {
    const struct {
        QColor a;
        QColor b;
        double ratio;
    } cases[] = {
        {Qt::black, Qt::white, 21.0},
        {Qt::white, Qt::white, 1.0},
        {QColor(0x77, 0x77, 0x77), Qt::white, 4.48},
        {QColor(0, 0, 255), Qt::white, 8.59},
        {QColor(0, 0, 255), QColor(53, 53, 53), 1.43},
    };
    for (const auto& each : cases) {
        EXPECT_NEAR(ContrastRatio(each.a, each.b), each.ratio, 0.01)
            << each.a.name().toStdString() << " on " << each.b.name().toStdString();
        EXPECT_DOUBLE_EQ(ContrastRatio(each.a, each.b), ContrastRatio(each.b, each.a));
    }
    EXPECT_TRUE(IsDarkBackground(QColor(53, 53, 53)));
    EXPECT_FALSE(IsDarkBackground(QColor(239, 239, 239)));
}

TEST(ReadableColor, AColourThatReadsStaysAndOneThatDoesNotMovesTowardsTheOther) {
    const QColor dark(42, 42, 42);
    EXPECT_EQ(ReadableColor(QColor(0, 0, 255), Qt::white, Qt::black), QColor(0, 0, 255));
    const QColor moved = ReadableColor(QColor(90, 90, 90), dark, Qt::white);
    EXPECT_NE(moved, QColor(90, 90, 90));
    EXPECT_GE(ContrastRatio(moved, dark), kReadableContrast);
    EXPECT_LT(ContrastRatio(moved, dark), 4.0) << "moved no further than needed";
    // Where nothing between reads, the other colour itself.
    EXPECT_EQ(ReadableColor(dark, dark, QColor(60, 60, 60)), QColor(60, 60, 60));
}

}  // namespace
