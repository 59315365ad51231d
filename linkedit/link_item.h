// SPDX-License-Identifier: MIT
// One link of a link text control and where it stands.
#pragma once

#include <QPoint>
#include <QString>

#include <cstdint>

// A rectangle in client coordinates; right and bottom lie just outside it.
struct LinkRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool Contains(QPoint point) const {
        return left <= point.x() && point.x() < right && top <= point.y() && point.y() < bottom;
    }
    bool operator==(const LinkRect&) const = default;
};

struct CLinkItem {
    LinkRect rect;        // all zero until the link is placed on screen
    QString text;         // the link's visible text
    std::int32_t id = 0;  // never 0; the code of the click notification
};
