#include "fetch/markup_filter.h"

#include <cstring>
#include <string_view>

#include "build_settings.h"
#include "fetch/nocase.h"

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

// Drops everything from a '<' to the next '>', both included. A '<' inside a
// tag neither nests nor restarts; inTag carries over to the next line.
char* StripTags(char* read, bool& inTag) {
    char* write = read;
    while (*read != '\0') {
        if (inTag) {
            // Skip to the end of the tag in one search.
            char* close = std::strchr(read, '>');
            if (close == nullptr) {
                return write;
            }
            inTag = false;
            read = close + 1;
            continue;
        }
        // Copy up to the next '<' in one go.
        const std::size_t run = std::strcspn(read, "<");
        if (write != read) {
            std::memmove(write, read, run);
        }
        write += run;
        read += run;
        if (*read == '<') {
            inTag = true;
            ++read;
        }
    }
    return write;
}

// Keeps only the texts of the links that match a pattern, each starting with
// the '>' found after the skip. Nothing is carried to the next line.
char* ExtractLinks(char* read) {
    char* write = read;
    while (*read != '\0') {
        if (!StartsWithLinkPattern(read)) {
            ++read;
            continue;
        }
        for (int i = 0; i < kLinkSkip && *read != '\0'; ++i) {
            ++read;
        }
        while (*read != '\0' && *read != '>') {
            ++read;
        }
        while (*read != '\0' && *read != '<') {
            *write++ = *read++;
        }
        // The read position stays on the '<', where the next test happens.
    }
    return write;
}

}  // namespace

const char* MarkerUrl() {
    return kMarkerUrl.data();
}

void FilterMarkup(char* line, FilterState& state) {
    if (!state.linkMode && FindNoCase(line, kMarkerUrl.data()) != nullptr) {
        state.linkMode = true;
    }
    char* end = state.linkMode ? ExtractLinks(line) : StripTags(line, state.inTag);
    *end = '\0';
}
