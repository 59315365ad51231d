// SPDX-License-Identifier: MIT
#include "dialogs/dialog_units.h"

#include <QFontMetrics>
#include <QHash>
#include <utility>

namespace {
// a * b / c rounded half away from zero, for the small values of a layout.
int MulDivRounded(int a, int b, int c) {
    const long long product = static_cast<long long>(a) * b;
    const long long half = c / 2;
    return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}
}  // namespace

QFont DialogFont() {
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    return font;
}

CDialogUnits::CDialogUnits(const QFont& font) {
    // Each font is measured once per process (UI thread only): shaping the
    // letters loads the font, and the first measurement also has the font
    // database built; every later window and dialog takes the same base.
    static QHash<QString, std::pair<int, int>> measured;
    const QString key = font.key();
    if (const auto found = measured.constFind(key); found != measured.cend()) {
        m_avgCharWidth = found->first;
        m_charHeight = found->second;
        return;
    }
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    m_avgCharWidth = (letters / 26 + 1) / 2;
    m_charHeight = metrics.height();
    measured.insert(key, {m_avgCharWidth, m_charHeight});
}

CDialogUnits::CDialogUnits(int avgCharWidth, int charHeight)
    : m_avgCharWidth(avgCharWidth), m_charHeight(charHeight) {}

int CDialogUnits::X(int du) const {
    return MulDivRounded(du, m_avgCharWidth, 4);
}

int CDialogUnits::Y(int du) const {
    return MulDivRounded(du, m_charHeight, 8);
}
