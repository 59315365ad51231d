// SPDX-License-Identifier: MIT
#include "fetch/markup_filter.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "build_settings.h"
#include "fetch/nocase.h"
#include "fetch/tag_strip.h"

namespace {

constexpr std::string_view kMarkerUrl = TOLVANE_MARKER_URL;

struct LinkPattern {
    const char* text;
    int length;
};

constexpr std::string_view kPattern1 = "<A HREF=\"/infos/actualites/detail_actu_societes";
constexpr std::string_view kPattern2 = "<A HREF=\"/conseils/detail_conseils";
constexpr std::string_view kPattern3 = "<A HREF=\"/conseils/focus/focus";
static_assert(kPattern1.size() == 47 && kPattern2.size() == 34 && kPattern3.size() == 30);

constexpr LinkPattern kLinkPatterns[] = {
    {kPattern1.data(), static_cast<int>(kPattern1.size())},
    {kPattern2.data(), static_cast<int>(kPattern2.size())},
    {kPattern3.data(), static_cast<int>(kPattern3.size())},
};

// Every pattern begins with this text, so only where it stands can one match.
constexpr std::string_view kLinkPrefix = "<A HREF=\"/";
static_assert(kPattern1.starts_with(kLinkPrefix) && kPattern2.starts_with(kLinkPrefix) &&
              kPattern3.starts_with(kLinkPrefix));

// After a match the read position moves on by this many characters whichever
// pattern matched: the shorter of the first two patterns.
constexpr int kLinkSkip = 34;

bool StartsWithLinkPattern(const char* at) {
    // Every pattern begins with '<'; checking it first keeps the common case
    // (any other character) to a single comparison.
    if (*at != '<') {
        return false;
    }
    for (const LinkPattern& pattern : kLinkPatterns) {
        if (CompareNoCase(at, pattern.text, pattern.length) == 0) {
            return true;
        }
    }
    return false;
}

// Keeps only the texts of the links that match a pattern, each starting with
// the '>' found after the skip. Nothing is carried to the next line.
char* ExtractLinks(char* read, char* end) {
    char* write = read;
    while (read < end) {
        if (!StartsWithLinkPattern(read)) {
            // Go straight to the next place where the patterns' common
            // beginning stands; nothing before it can match.
            const char* next = FindNoCaseIn(read + 1, static_cast<size_t>(end - read - 1),
                                            kLinkPrefix.data(), kLinkPrefix.size());
            read = next != nullptr ? read + (next - read) : end;
            continue;
        }
        read += std::min<std::ptrdiff_t>(kLinkSkip, end - read);
        auto* close = static_cast<char*>(std::memchr(read, '>', static_cast<size_t>(end - read)));
        read = close != nullptr ? close : end;
        // Copy from that '>' up to the next '<', which stays unread: the next
        // pattern test happens there, so one link may follow another directly.
        auto* open = static_cast<char*>(std::memchr(read, '<', static_cast<size_t>(end - read)));
        char* const stop = open != nullptr ? open : end;
        const auto run = static_cast<size_t>(stop - read);
        std::memmove(write, read, run);
        write += run;
        read = stop;
    }
    return write;
}

}  // namespace

const char* MarkerUrl() {
    return kMarkerUrl.data();
}

std::size_t FilterMarkupKeptLength(char* line, FilterState& state) {
    const std::size_t length = std::strlen(line);
    if (!state.linkMode &&
        FindNoCaseIn(line, length, kMarkerUrl.data(), kMarkerUrl.size()) != nullptr) {
        state.linkMode = true;
    }
    char* end =
        state.linkMode ? ExtractLinks(line, line + length) : StripTags(line, length, state.inTag);
    *end = '\0';
    return static_cast<std::size_t>(end - line);
}
