// SPDX-License-Identifier: MIT
// What a check pass makes of one row: whether it fetches the row's page, and
// what the fetched page does to the row's baseline and state. Pure functions
// of their arguments, so the whole decision is tested without a pass.
#pragma once

#include "engine/watch_table.h"
#include "engine/watch_window.h"

// A row as the pass reads it, before any fetch.
struct PassRowReading {
    bool alreadyChanged;  // counts for the pass's alert whatever the pass finds
    bool fetch;           // the row's page is fetched
};

// A row with an entry in the watched state is fetched. A changed row is not
// fetched again until it is marked checked: its slot keeps the checksum
// found when the change was detected.
PassRowReading ReadPassRow(WatchSlot baseline, unsigned state);

// The row after its fetch.
struct ChangeDecision {
    WatchSlot slot;        // the baseline from now on
    unsigned state;        // the row's state from now on
    CheckOutcome outcome;  // what the window is told of the row
    bool found;            // this pass put the row into the changed state
};

// baseline and state are the row's as the pass read them; checksum is the
// fetched page's, read only when fetchResult is kFetchOk. A failed fetch
// leaves slot and state alone, to be tried again at the next pass; a page
// whose checksum differs from the baseline becomes the new baseline and
// puts the row into the changed state.
ChangeDecision DecideChange(WatchSlot baseline, int fetchResult, WatchSlot checksum,
                            unsigned state);

// The row after its fetch with the modern-web switch on, where the baseline
// is also the hash of the page's text.
struct TextChangeDecision {
    WatchSlot slot;
    TextHash hash;
    unsigned state;
    CheckOutcome outcome;
    bool found;
};

// As DecideChange, but a page is changed when the hash of its text differs
// from baselineHash. An entry that has a baseline but no hash (taken before
// the text was made this way, or before its rules changed) takes the
// fetched page as its baseline without being flagged; so does a new entry
// at its first fetch (outcome New), where DecideChange flags it.
TextChangeDecision DecideTextChange(WatchSlot baseline, TextHash baselineHash, int fetchResult,
                                    WatchSlot checksum, TextHash hash, unsigned state);
