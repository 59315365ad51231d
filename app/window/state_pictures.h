// SPDX-License-Identifier: MIT
// The list's state pictures: icon 129 (watched) and 130 (changed), each
// also in the form of a row whose last fetch failed, and each with a light
// outline for a dark list background, where the pictures' own dark edges
// vanish. Every picture is made once and shared by all rows, so setting a
// row's state makes no new icon and no new pixmap-cache entry.
#pragma once

#include <QIcon>

// The picture for the state bits 12 to 15 of a row's item state (1:
// watched, 2: changed, anything else: none), drawn on background.
QIcon StatePicture(unsigned state, bool failed, const QColor& background);
