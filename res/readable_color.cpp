// SPDX-License-Identifier: MIT
#include "res/readable_color.h"

#include <algorithm>
#include <cmath>

namespace {

// Colour channels are made linear and weighted into one luminance, two luminances give a contrast
// ratio, and both the dark-background test and the search for a readable colour decide by that
// ratio.
double Linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

QColor Mix(const QColor& from, const QColor& to, double share) {
    const auto channel = [share](int a, int b) {
        return static_cast<int>(std::lround(a + (b - a) * share));
    };
    return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()),
                  channel(from.blue(), to.blue()));
}

}  // namespace

double RelativeLuminance(const QColor& color) {
    const QColor rgb = color.toRgb();
    return 0.2126 * Linear(rgb.redF()) + 0.7152 * Linear(rgb.greenF()) +
           0.0722 * Linear(rgb.blueF());
}

double ContrastRatio(const QColor& a, const QColor& b) {
    const double first = RelativeLuminance(a);
    const double second = RelativeLuminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

bool IsDarkBackground(const QColor& background) {
    // The two ratios are equal at a luminance of about 0.179, so mid-grey 128 (about 0.216)
    // already counts as light.
    return ContrastRatio(background, Qt::white) > ContrastRatio(background, Qt::black);
}

QColor ReadableColor(const QColor& wanted, const QColor& background, const QColor& toward,
                     double least) {
    constexpr int kSteps = 20;
    // Step 0 tries wanted itself. Black on black towards white at 3.0 fails at step 7 (grey 89,
    // about 2.998) and returns step 8 (grey 102, about 3.66).
    for (int step = 0; step < kSteps; ++step) {
        const QColor candidate = Mix(wanted, toward, static_cast<double>(step) / kSteps);
        if (ContrastRatio(candidate, background) >= least) {
            return candidate;
        }
    }
    // Returned without a contrast check, so the caller must pick a toward that reads on
    // background.
    return toward;
}
