// SPDX-License-Identifier: MIT
// What changed between the two newest kept versions of an entry's text: the
// counts a row's tooltip gives and the first new line a notification
// quotes.
#pragma once

#include <cstddef>
#include <string>

#include "history/text_history.h"

struct TextChange {
    KeptText older{};
    KeptText newer{};
    std::size_t added = 0;
    std::size_t removed = 0;
    std::string firstAdded;  // the first added line that is not blank, cut short
};

// The longest first added line kept in a TextChange, in bytes.
constexpr std::size_t kFirstAddedLineBytes = 1024;

// False when key has fewer than two versions or one of them cannot be read.
bool DescribeLatestChange(CTextHistory& history, const std::string& key, TextChange& change);

// The first added line of newText against oldText, cut to
// kFirstAddedLineBytes; empty when none. A long line that replaced another
// (a minified page is one line) gives its first changed words instead (where
// the two lines stop agreeing from their start), with about
// kQuoteContextBytes of the line on either side, "..." marking where it was
// cut.
std::string FirstAddedLineOf(std::string_view oldText, std::string_view newText);

inline constexpr std::size_t kQuoteContextBytes = 40;
