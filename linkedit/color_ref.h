// SPDX-License-Identifier: MIT
// Colours as the rich-text control takes them: a 32-bit value 0x00BBGGRR,
// red in the lowest byte. MakeColorRef(212, 208, 200) is 13160660.
#pragma once

#include <QColor>

#include <cstdint>

using COLORREF = std::uint32_t;

constexpr COLORREF MakeColorRef(int red, int green, int blue) {
    return static_cast<COLORREF>(red & 0xFF) | (static_cast<COLORREF>(green & 0xFF) << 8) |
           (static_cast<COLORREF>(blue & 0xFF) << 16);
}

inline QColor ColorFromColorRef(COLORREF color) {
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

inline COLORREF ColorRefFromColor(const QColor& color) {
    return MakeColorRef(color.red(), color.green(), color.blue());
}
