// SPDX-License-Identifier: MIT
#include "app/window/state_pictures.h"

#include <QPainter>
#include <map>
#include <tuple>

#include "res/pictures.h"
#include "res/readable_color.h"

namespace {

constexpr int kSizes[] = {16, 32};

int PictureOf(unsigned state) {
    switch ((state >> 12) & 0xF) {
        case 1:
            return kIconWatched;
        case 2:
            return kIconEntryChanged;
        default:
            return 0;
    }
}

// The picture of a row whose last fetch failed: greyed, with an amber badge
// in its lower right corner. Never red, which only the changed pictures show.
QPixmap Failed(const QPixmap& base, int size) {
    QPixmap picture(size, size);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!base.isNull()) {
        painter.drawPixmap(0, 0, base);
    }
    painter.scale(size / 16.0, size / 16.0);
    painter.setPen(QPen(QColor(90, 60, 0), 1));
    painter.setBrush(QColor(255, 170, 0));
    painter.drawEllipse(QRectF(8.5, 8.5, 7, 7));
    painter.setPen(QPen(QColor(60, 40, 0), 1.5));
    painter.drawLine(QPointF(12, 10), QPointF(12, 12.5));
    painter.drawPoint(QPointF(12, 14));
    painter.end();
    return picture;
}

// The picture with a one-pixel light ring round its shape, so that its edge
// reads on a dark background.
QPixmap Outlined(const QPixmap& picture) {
    QPixmap ring(picture.size());
    ring.fill(Qt::transparent);
    {
        QPainter painter(&ring);
        for (int dx = -1; dx <= 1; ++dx) {
            for (int dy = -1; dy <= 1; ++dy) {
                if (dx != 0 || dy != 0) {
                    painter.drawPixmap(dx, dy, picture);
                }
            }
        }
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(ring.rect(), QColor(235, 235, 235));
    }
    QPixmap outlined(picture.size());
    outlined.fill(Qt::transparent);
    QPainter painter(&outlined);
    painter.drawPixmap(0, 0, ring);
    painter.drawPixmap(0, 0, picture);
    painter.end();
    return outlined;
}

QIcon MakePicture(int resource, bool failed, bool dark) {
    const QIcon source = PictureIcon(resource);
    if (!failed && !dark) {
        return source;
    }
    QIcon made;
    for (const int size : kSizes) {
        QPixmap picture = source.isNull()
                              ? QPixmap()
                              : source.pixmap(size, size, failed ? QIcon::Disabled : QIcon::Normal);
        if (failed) {
            picture = Failed(picture, size);
        }
        if (dark && !picture.isNull()) {
            picture = Outlined(picture);
        }
        if (!picture.isNull()) {
            made.addPixmap(picture);
        }
    }
    return made;
}

}  // namespace

QIcon StatePicture(unsigned state, bool failed, const QColor& background) {
    // UI thread only, as every widget; kept to the end of the process.
    static auto* const made = new std::map<std::tuple<int, bool, bool>, QIcon>;
    const int resource = PictureOf(state);
    if (resource == 0 && !failed) {
        return {};
    }
    const bool dark = IsDarkBackground(background);
    const auto key = std::make_tuple(resource, failed, dark);
    auto found = made->find(key);
    if (found == made->end()) {
        found = made->emplace(key, MakePicture(resource, failed, dark)).first;
    }
    return found->second;
}
