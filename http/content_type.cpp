// SPDX-License-Identifier: MIT
#include "http/content_type.h"

#include <algorithm>

#include "platform/ascii_case.h"

namespace {

bool IsHeaderBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

}  // namespace

std::string CharsetOfContentType(std::string_view value) {
    std::string folded;
    folded.reserve(value.size());
    for (const char c : value) {
        // Folding gives one byte for each byte, so a position found in folded is the same position
        // in value, from which the result is cut with its own case kept.
        folded += static_cast<char>(FoldAscii(static_cast<unsigned char>(c)));
    }
    const std::size_t at = folded.find("CHARSET=");
    if (at == std::string::npos) {
        return {};
    }
    // 8 is the length of "CHARSET=".
    std::size_t from = at + 8;
    std::size_t to = from;
    if (from < value.size() && (value[from] == '"' || value[from] == '\'')) {
        const char quote = value[from++];
        to = value.find(quote, from);
        if (to == std::string_view::npos) {
            // Unclosed: the value runs to the end of the line.
            to = std::min(value.find_first_of("\r\n", from), value.size());
        }
    } else {
        // Without quotes the value ends at a semicolon, a blank or the end: " text/html;
        // charset=utf-8\r" gives "utf-8". Nothing after the "=" gives an empty string.
        while (to < value.size() && value[to] != ';' && !IsHeaderBlank(value[to])) {
            ++to;
        }
    }
    return std::string(value.substr(from, to - from));
}

std::string ContentTypeCharset(std::string_view rawHeaders) {
    constexpr std::string_view kName = "content-type:";
    std::string charset;
    std::size_t start = 0;
    while (start < rawHeaders.size()) {
        std::size_t end = rawHeaders.find('\n', start);
        if (end == std::string_view::npos) {
            end = rawHeaders.size();
        }
        const std::string_view line = rawHeaders.substr(start, end - start);
        // After a last line without a line feed this is one past the size, which ends the loop.
        // The line keeps its "\r", which CharsetOfContentType stops at.
        start = end + 1;
        if (StartsWithNoCase(line, kName)) {
            charset = CharsetOfContentType(line.substr(kName.size()));
        }
    }
    return charset;
}
