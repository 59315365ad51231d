// SPDX-License-Identifier: MIT
#include "linkedit/hand_cursor.h"

#include <QPixmap>
#include <QString>

// The resources live in this static library; without this call the linker
// drops them from every program that uses it.
static void InitLinkEditResources() {
    Q_INIT_RESOURCE(linkedit);
}

std::optional<QCursor> LoadCursorResource(int id) {
    static const bool initialised = (InitLinkEditResources(), true);
    (void)initialised;
    if (id != kHandCursorId) {
        return std::nullopt;
    }
    const QPixmap picture(QStringLiteral(":/linkedit/cursors/hand146.png"));
    if (picture.isNull()) {
        return std::nullopt;
    }
    return QCursor(picture, 6, 0);
}
