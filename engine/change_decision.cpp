// SPDX-License-Identifier: MIT
#include "engine/change_decision.h"

#include "fetch/fetch_page.h"

// ReadPassRow picks the rows to fetch from slot and state bits; DecideChange then turns the fetch
// result into the row's next slot and state.
PassRowReading ReadPassRow(WatchSlot baseline, unsigned state) {
    return {(state & kChangedState) != 0, baseline != kFreeSlot && (state & kWatchedState) != 0};
}

ChangeDecision DecideChange(WatchSlot baseline, int fetchResult, WatchSlot checksum,
                            unsigned state) {
    if (fetchResult != kFetchOk) {
        return {baseline, state, CheckOutcome::Failed, false};
    }
    // Without a baseline there is nothing to compare, so a free slot stays free.
    if (baseline == kFreeSlot || checksum == baseline) {
        return {baseline, state, CheckOutcome::Unchanged, false};
    }
    // The whole item state is replaced.
    return {checksum, kChangedState, CheckOutcome::Changed, true};
}
