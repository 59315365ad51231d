// SPDX-License-Identifier: MIT
// The program's pictures, by resource number: icons 129 (watched entry),
// 130 (changed entry), 134 (the program), 145 (the program, some entry
// changed), and bitmap 131 (the add button's face).
#pragma once

#include <QIcon>
#include <QPixmap>

constexpr int kIconWatched = 129;
constexpr int kIconEntryChanged = 130;
constexpr int kIconProgram = 134;
constexpr int kIconProgramChanged = 145;
constexpr int kBitmapAdd = 131;

// The icon with every size it was drawn at; a null icon for another number.
QIcon PictureIcon(int resourceId);
// Bitmap 131 at its own size; a null pixmap for another number.
QPixmap PictureBitmap(int resourceId);
