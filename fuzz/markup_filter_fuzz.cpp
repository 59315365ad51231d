// SPDX-License-Identifier: MIT
// The markup filter on arbitrary lines, in its modes. The first byte
// chooses the mode the page starts in (tag stripping or link extraction)
// and whether a tag is open; the rest is split into lines as the fetcher
// reads them. Checked: the filter never lengthens a line, ends it with a
// NUL, and writes nothing past it.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fetch/markup_filter.h"
#include "fuzz/fuzz_support.h"

namespace {

// The end of the line that begins at at: after its line feed, or end.
const char* LineEnd(const char* at, const char* end) {
    const auto* feed =
        static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
    return feed != nullptr ? feed + 1 : end;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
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
