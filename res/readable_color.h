// SPDX-License-Identifier: MIT
// Whether a colour can be read on a background, by the contrast ratio of
// their relative luminances (1:1 for equal colours, 21:1 for black on
// white), and a colour that can when a fixed one cannot: fixed colours
// drawn on a dark palette's backgrounds would otherwise vanish.
#pragma once

#include <QColor>

// The contrast that pictures and large marks are kept at, at the least.
inline constexpr double kReadableContrast = 3.0;
// The least contrast of running text.
inline constexpr double kReadableTextContrast = 4.5;

// The relative luminance of an sRGB colour, 0 (black) to 1 (white).
double RelativeLuminance(const QColor& color);
// (lighter + 0.05) / (darker + 0.05), from 1 to 21.
double ContrastRatio(const QColor& a, const QColor& b);
// Whether a background is dark: white reads better on it than black.
bool IsDarkBackground(const QColor& background);

// wanted itself when it reads on background (at least contrast least);
// otherwise wanted moved step by step towards toward until it does (toward
// itself at the end).
QColor ReadableColor(const QColor& wanted, const QColor& background, const QColor& toward,
                     double least = kReadableContrast);
