// SPDX-License-Identifier: MIT
// What a pass makes of one row, as a table of rows and fetch results.
#include <gtest/gtest.h>

#include "engine/change_decision.h"
#include "fetch/fetch_page.h"

namespace {

// The two answers are independent. alreadyChanged follows the changed bit alone, whatever the slot
// holds; fetch needs the watched bit and a slot that is not free. So a row with both bits set is
// counted for the alert and fetched as well.
TEST(ChangeDecisionTest, OnlyWatchedRowsWithAnEntryAreFetchedAndChangedRowsCountForTheAlert) {
    struct Case {
        const char* what;
        WatchSlot baseline;
        unsigned state;
        bool alreadyChanged;
        bool fetch;
    };
    const Case cases[] = {
        {"watched entry", 1234, kWatchedState, false, true},
        {"new entry without a baseline", kNewSlot, kWatchedState, false, true},
        {"changed row, not fetched again", 1234, kChangedState, true, false},
        {"free slot", kFreeSlot, kWatchedState, false, false},
        {"changed row over a free slot still counts", kFreeSlot, kChangedState, true, false},
        {"missing row (state 0)", 1234, 0, false, false},
        {"both bits set", 1234, kWatchedState | kChangedState, true, true},
    };
    for (const Case& c : cases) {
        const PassRowReading reading = ReadPassRow(c.baseline, c.state);
        // EXPECT lets the remaining rows run after a mismatch, and the label tells which one
        // failed.
        EXPECT_EQ(reading.alreadyChanged, c.alreadyChanged) << c.what;
        EXPECT_EQ(reading.fetch, c.fetch) << c.what;
    }
}

// Here the checksum alone decides, and a new entry gets no special treatment: a first page summing
// to 77 marks it changed, while one summing to 0 leaves it unchanged with its slot still kNewSlot.
TEST(ChangeDecisionTest, AChecksumThatDiffersIsTheNewBaselineAndChangesTheRow) {
    struct Case {
        const char* what;
        WatchSlot baseline;
        int fetchResult;
        WatchSlot checksum;
        WatchSlot slot;
        unsigned state;
        CheckOutcome outcome;
    };
    constexpr unsigned kWatched = kWatchedState;
    // The fetch result and the free slot come before the comparison. A failed fetch passing 999
    // over baseline 1234 keeps 1234, and a slot freed during the fetch stays free, so a late
    // result cannot bring a removed entry back.
    const Case cases[] = {
        {"same page", 1234, kFetchOk, 1234, 1234, kWatched, CheckOutcome::Unchanged},
        {"other page", 1234, kFetchOk, 999, 999, kChangedState, CheckOutcome::Changed},
        {"first page of a new entry", kNewSlot, kFetchOk, 77, 77, kChangedState,
         CheckOutcome::Changed},
        {"new entry whose page sums to 0", kNewSlot, kFetchOk, 0, kNewSlot, kWatched,
         CheckOutcome::Unchanged},
        {"page summing to -1 over a baseline", 5, kFetchOk, -1, -1, kChangedState,
         CheckOutcome::Changed},
        {"entry removed meanwhile", kFreeSlot, kFetchOk, 999, kFreeSlot, kWatched,
         CheckOutcome::Unchanged},
        {"failed fetch keeps all", 1234, kFetchFailed, 999, 1234, kWatched, CheckOutcome::Failed},
        {"bad address keeps all", 1234, kFetchBadUrl, 0, 1234, kWatched, CheckOutcome::Failed},
        {"page too big keeps all", 1234, kFetchNoRoom, 999, 1234, kWatched, CheckOutcome::Failed},
    };
    for (const Case& c : cases) {
        const ChangeDecision decision =
            DecideChange(c.baseline, c.fetchResult, c.checksum, kWatched);
        EXPECT_EQ(decision.slot, c.slot) << c.what;
        EXPECT_EQ(decision.state, c.state) << c.what;
        EXPECT_EQ(decision.outcome, c.outcome) << c.what;
        // found has no column of its own: it must be true for Changed and false for the other
        // outcomes, failures included.
        EXPECT_EQ(decision.found, c.outcome == CheckOutcome::Changed) << c.what;
    }
    // The whole item state is replaced, other bits included.
    EXPECT_EQ(DecideChange(1, kFetchOk, 2, kWatchedState | 0x4).state, kChangedState);
}

}  // namespace

namespace {

// With a stored hash the hashes decide: 0xAB against 0xCD is a change although the byte sum is 500
// both times. Without one there is nothing to compare, so the fetched hash is stored and the row
// stays watched.
TEST(ChangeDecisionTest, WithTheSwitchTheTextsHashDecidesAndAMissingHashIsTakenQuietly) {
    struct Case {
        const char* what;
        WatchSlot baseline;
        TextHash baselineHash;
        int fetchResult;
        TextHash hash;
        TextHash newHash;
        unsigned state;
        CheckOutcome outcome;
    };
    constexpr unsigned kWatched = kWatchedState;
    // New needs both kNewSlot and a missing hash. An entry at kNewSlot that already has hash 0xAB
    // is compared like any other and comes out Unchanged; one with baseline 500 and no hash is
    // Unchanged too, not New.
    const Case cases[] = {
        {"same text", 500, 0xAB, kFetchOk, 0xAB, 0xAB, kWatched, CheckOutcome::Unchanged},
        {"other text, same byte sum", 500, 0xAB, kFetchOk, 0xCD, 0xCD, kChangedState,
         CheckOutcome::Changed},
        {"baseline without a hash", 500, kNoTextHash, kFetchOk, 0xCD, 0xCD, kWatched,
         CheckOutcome::Unchanged},
        {"first fetch of a new entry, taken quietly", kNewSlot, kNoTextHash, kFetchOk, 0xCD, 0xCD,
         kWatched, CheckOutcome::New},
        {"new entry whose text sums to 0, hashed", kNewSlot, 0xAB, kFetchOk, 0xAB, 0xAB, kWatched,
         CheckOutcome::Unchanged},
        {"entry removed meanwhile", kFreeSlot, kNoTextHash, kFetchOk, 0xCD, kNoTextHash, kWatched,
         CheckOutcome::Unchanged},
        {"failed fetch keeps all", 500, 0xAB, kFetchFailed, 0xCD, 0xAB, kWatched,
         CheckOutcome::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The checksum passed is 500 for each row, so differences in outcome come from the other
        // arguments.
        const TextChangeDecision d =
            DecideTextChange(c.baseline, c.baselineHash, c.fetchResult, 500, c.hash, kWatched);
        EXPECT_EQ(d.hash, c.newHash);
        EXPECT_EQ(d.state, c.state);
        EXPECT_EQ(d.outcome, c.outcome);
        EXPECT_EQ(d.found, c.outcome == CheckOutcome::Changed);
        // The condition groups as (free slot or failed fetch) ? baseline : 500. The byte sum is
        // thus stored after a good fetch even when the text is unchanged: kNewSlot with matching
        // hashes becomes 500, while a free slot stays free.
        EXPECT_EQ(d.slot, c.baseline == kFreeSlot || c.fetchResult != kFetchOk ? c.baseline : 500);
    }
}

}  // namespace
