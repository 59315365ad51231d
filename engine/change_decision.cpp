// SPDX-License-Identifier: MIT
#include "engine/change_decision.h"

#include "fetch/fetch_page.h"

PassRowReading ReadPassRow(WatchSlot baseline, unsigned state) {
    // The two answers are independent: a free slot is not fetched, yet its changed bit still
    // counts for the alert.
    return {(state & kChangedState) != 0, baseline != kFreeSlot && (state & kWatchedState) != 0};
}

ChangeDecision DecideChange(WatchSlot baseline, int fetchResult, WatchSlot checksum,
                            unsigned state) {
    if (fetchResult != kFetchOk) {
        return {baseline, state, CheckOutcome::Failed, false};
    }
    // The free slot is tested first, so an entry removed while its page was being fetched does not
    // get its slot refilled with the checksum.
    if (baseline == kFreeSlot || checksum == baseline) {
        return {baseline, state, CheckOutcome::Unchanged, false};
    }
    // The whole item state is replaced.
    return {checksum, kChangedState, CheckOutcome::Changed, true};
}

TextChangeDecision DecideTextChange(WatchSlot baseline, TextHash baselineHash, int fetchResult,
                                    WatchSlot checksum, TextHash hash, unsigned state) {
    if (fetchResult != kFetchOk) {
        return {baseline, baselineHash, state, CheckOutcome::Failed, false};
    }
    if (baseline == kFreeSlot) {
        return {baseline, baselineHash, state, CheckOutcome::Unchanged, false};
    }
    // The checksum is stored even when the text is the same: slot 500 with a fetched checksum of
    // 620 and equal hashes becomes 620, still Unchanged.
    if (baselineHash == hash || (baselineHash == kNoTextHash && baseline != kNewSlot)) {
        return {checksum, hash, state, CheckOutcome::Unchanged, false};
    }
    // Only kNewSlot gets here without a hash, because the test above took every other baseline.
    if (baselineHash == kNoTextHash) {
        // A new entry: the user has just added the page, so its first text
        // is the baseline, not a change.
        return {checksum, hash, state, CheckOutcome::New, false};
    }
    return {checksum, hash, kChangedState, CheckOutcome::Changed, true};
}
