// SPDX-License-Identifier: MIT
// The list's state pictures are made once and shared by every row: a long
// run of state and failure changes leaves the heap and the pixmap cache as
// they were.
#include <malloc.h>

// QPixmapCache::totalUsed(), which Qt exports for its own tests.
#define Q_TEST_QPIXMAPCACHE

#include <QPixmapCache>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "engine/watch_table.h"
#include "tests/app/app_fixture.h"

namespace {

using StatePicturesTest = AppTest;

// Every state and failure change used to make a new icon, whose pictures
// then stayed in the pixmap cache: the heap grew with every pass.
TEST_F(StatePicturesTest, TenThousandStateAndFailureChangesLeaveTheHeapAndThePixmapCacheFlat) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator does not report to mallinfo2";
#endif
    std::vector<TestEntry> entries;
    for (int i = 0; i < 20; ++i) {
        entries.push_back(
            {"Entry " + std::to_string(i), "http://127.0.0.1:9/" + std::to_string(i), i});
    }
    WriteSettings(entries);
    CWatchDialog& window = Open();
    const auto cycle = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            const int row = i % 20;
            window.SetRowState(row, (i / 20) % 2 == 0 ? kChangedState : kWatchedState);
            window.EntryFetched(
                row,
                FetchReport{
                    i % 3 == 0, "Error: (7) Couldn't connect", {}, static_cast<std::time_t>(i)});
            if (i % 100 == 99) {
                (void)List().viewport()->grab();  // every picture drawn
            }
        }
    };
    cycle(0, 1000);  // every picture made and drawn once
    const size_t heapBefore = mallinfo2().uordblks;
    const int cacheBefore = QPixmapCache::totalUsed();
    cycle(1000, 11000);
    const size_t heapAfter = mallinfo2().uordblks;
    const int cacheAfter = QPixmapCache::totalUsed();
    std::printf("heap in use %zu -> %zu bytes, pixmap cache %d -> %d KB over 10000 changes\n",
                heapBefore, heapAfter, cacheBefore, cacheAfter);
    EXPECT_LE(cacheAfter, cacheBefore) << "KB in the pixmap cache";
    EXPECT_LT(heapAfter, heapBefore + 64 * 1024)
        << "heap in use: " << heapBefore << " bytes, then " << heapAfter;
}

}  // namespace
