// SPDX-License-Identifier: MIT
// The program's own pointers, loaded by resource number.
#pragma once

#include <QCursor>

#include <optional>

// Cursor 146: a 32 x 32 monochrome pointing hand, hot spot (6, 0).
inline constexpr int kHandCursorId = 146;

// The cursor with that resource number, or none when there is no such
// resource.
std::optional<QCursor> LoadCursorResource(int id);
