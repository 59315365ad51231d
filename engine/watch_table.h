// SPDX-License-Identifier: MIT
// The entry model: the 20 baseline slots, the two row states, the check
// periods and the sizes of the texts and the page buffer.
#pragma once

#include <array>
#include <cstdint>

#include "platform/core_api.h"

using WatchSlot = std::int32_t;

constexpr int kWatchSlotCount = 20;
constexpr WatchSlot kFreeSlot = -1;  // no entry
constexpr WatchSlot kNewSlot = 0;    // an entry without a baseline yet

// Slot i holds the baseline checksum of the entry in row i.
using WatchTable = std::array<WatchSlot, kWatchSlotCount>;

// With the modern-web switch, the baseline is also the 64-bit hash of the
// page's text, one for each slot (the key TextHash beside Chksum). 0: none
// taken yet under the current rules and text format; the next fetch takes
// one without flagging the entry.
using TextHash = std::uint64_t;
constexpr TextHash kNoTextHash = 0;
using TextHashTable = std::array<TextHash, kWatchSlotCount>;
// The way the text is made, kept as TextFormat in [Settings]: a file whose
// hashes were made another way has them taken again quietly. 2: a
// byte-order mark names the charset and is no text of the page.
constexpr int kTextFormat = 2;

// Item states of a row (the state image index in bits 12 to 15).
constexpr unsigned kWatchedState = 0x1000;  // state image 1, icon 129
constexpr unsigned kChangedState = 0x2000;  // state image 2, icon 130

// Columns of the list.
constexpr int kStateColumn = 0;
constexpr int kNameColumn = 1;
constexpr int kAddressColumn = 2;

// Every fetch writes its filtered text into one buffer of this size.
constexpr unsigned kPageBufferSize = 65536;
// With the modern-web switch on, fetches write into a larger buffer instead:
// up to 8 MiB of text and its NUL. The checksum of that much text still fits
// a signed 32-bit integer (8 MiB times 255).
constexpr unsigned kLargePageBufferSize = (8u << 20) + 1;

struct CheckPeriod {
    const char* label;
    unsigned milliseconds;
};

constexpr int kCheckPeriodCount = 4;
TOLVANE_CORE_API extern const std::array<CheckPeriod, kCheckPeriodCount> CheckPeriods;

// The period for a period index; an index outside 0 to 3 (a hand-edited
// file) gives the nearest valid period, so the table is never overrun.
unsigned PeriodForIndex(int index);

// Icon resources used by the engine for the notification icon.
constexpr int kIconNormal = 134;
constexpr int kIconChanged = 145;
constexpr int kTrayIconId = 1;
constexpr int kPeriodTimerId = 1;
