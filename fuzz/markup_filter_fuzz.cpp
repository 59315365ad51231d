// SPDX-License-Identifier: MIT
// The markup filter on arbitrary lines, in its modes. The first byte
// chooses the mode the page starts in (tag stripping or link extraction)
// and whether a tag is open, or the visible-text filter; the rest is split
// into lines as the fetcher reads them. Checked: the filter never lengthens
// a line, ends it with a NUL, and writes nothing past it; the visible-text
// filter's block-wise reading keeps exactly what its byte-at-a-time
// reading keeps.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fetch/markup_filter.h"
#include "fetch/visible_text.h"
#include "fuzz/fuzz_support.h"

namespace {

// The end of the line that begins at at: after its line feed, or end.
const char* LineEnd(const char* at, const char* end) {
    const auto* feed =
        static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
    return feed != nullptr ? feed + 1 : end;
}

int CompareVisibleText(const uint8_t* data, size_t size) {
    VisibleTextState fastState;
    VisibleTextState plainState;
    const char* at = reinterpret_cast<const char*>(data);
    const char* const end = reinterpret_cast<const char*>(data + size);
    while (at < end) {
        const char* const lineEnd = LineEnd(at, end);
        std::vector<char> fast(at, lineEnd);
        std::vector<char> plain(at, lineEnd);
        const char* fastEnd = FilterVisibleText(fast.data(), fast.size(), fastState);
        const char* plainEnd = FilterVisibleTextPlain(plain.data(), plain.size(), plainState);
        const auto fastLength = static_cast<std::size_t>(fastEnd - fast.data());
        const auto plainLength = static_cast<std::size_t>(plainEnd - plain.data());
        if (fastLength != plainLength || std::memcmp(fast.data(), plain.data(), fastLength) != 0) {
            FuzzFail("the visible-text filter's two readings differ");
        }
        at = lineEnd;
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    if ((data[0] & 4) != 0) {
        return CompareVisibleText(data + 1, size - 1);
    }
    FilterState state;
    state.linkMode = (data[0] & 1) != 0;
    state.inTag = (data[0] & 2) != 0;
    const char* at = reinterpret_cast<const char*>(data + 1);
    const char* const end = reinterpret_cast<const char*>(data + size);
    while (at < end) {
        const char* const lineEnd = LineEnd(at, end);
        // The line exactly as large as its text and NUL, so that any write
        // past them is caught; a NUL inside ends it as it ends the C string.
        std::vector<char> line(at, lineEnd);
        line.push_back('\0');
        const size_t before = std::strlen(line.data());
        FilterMarkupKeptLength(line.data(), state);
        if (std::strlen(line.data()) > before) {
            FuzzFail("the filter lengthened a line");
        }
        at = lineEnd;
    }
    return 0;
}
