// SPDX-License-Identifier: MIT
// The page text of the modern-web switch from arbitrary markup. The first
// byte chooses the rules (bit 0 a leave-out selector, bit 1 a watch-only
// one, bit 2 lines to ignore, bit 3 a Windows-1252 Content-Type); the rest
// is the body, handed over in the fetcher's pieces of at most 1023 bytes.
// Checked: the text fits its buffer and ends with a NUL, it is UTF-8, and
// it has no blank line and no line that ends with a blank (only lines of
// pre may start with one).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fetch/fetch_page.h"
#include "fetch/html_text.h"
#include "fetch/page_rules.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr unsigned kCapacity = 1 << 16;
constexpr unsigned kPiece = 1023;

bool IsUtf8(const unsigned char* at, const unsigned char* end) {
    while (at < end) {
        const unsigned char c = *at;
        const int extra = c < 0x80         ? 0
                          : (c >> 5) == 6  ? 1
                          : (c >> 4) == 14 ? 2
                          : (c >> 3) == 30 ? 3
                                           : -1;
        if (extra < 0 || end - at <= extra) {
            return false;
        }
        for (int i = 1; i <= extra; ++i) {
            if ((at[i] & 0xC0) != 0x80) {
                return false;
            }
        }
        at += 1 + extra;
    }
    return true;
}

void CheckLines(const char* text, unsigned length) {
    unsigned start = 0;
    for (unsigned i = 0; i < length; ++i) {
        if (text[i] != '\n') {
            continue;
        }
        if (std::strspn(text + start, " \t") >= i - start) {
            FuzzFail("a blank line");
        }
        if (text[i - 1] == ' ' || text[i - 1] == '\t') {
            FuzzFail("a line that ends with a blank");
        }
        start = i + 1;
    }
    if (start != length) {
        FuzzFail("the last line has no line feed");
    }
}

// The text of the body in the fetcher's pieces, each in a buffer of its own
// size, so a read past it is caught.
int TextOf(const uint8_t* body, size_t size, const std::string& charset,
           const CCompiledPageRules& rules, std::vector<char>& buffer, unsigned& length) {
    CHtmlText html(charset, rules, buffer.data(), kCapacity);
    for (size_t at = 0; at < size; at += kPiece) {
        const auto piece = static_cast<unsigned>(size - at < kPiece ? size - at : kPiece);
        std::vector<char> bytes(body + at, body + at + piece);
        if (!html.Feed(bytes.data(), piece)) {
            return html.Refusal().empty() ? kFetchNoRoom : kFetchFailed;
        }
    }
    std::string error;
    return html.Finish(length, error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    PageRules rules;
    if ((data[0] & 1) != 0) {
        rules.leaveOut = "nav, .ad, [hidden=x] > p";
    }
    if ((data[0] & 2) != 0) {
        rules.watchOnly = "//body/*";
    }
    if ((data[0] & 4) != 0) {
        rules.ignoreLines = "^[0-9]+ (visitors|views)$";
    }
    CCompiledPageRules compiled;
    std::string error;
    if (!compiled.Compile(rules, error)) {
        FuzzFail("a fixed rule did not compile");
    }
    const std::string charset = (data[0] & 8) != 0 ? "windows-1252" : "";
    std::vector<char> buffer(kCapacity);
    unsigned length = 0;
    const int result = TextOf(data + 1, size - 1, charset, compiled, buffer, length);
    if (rules.watchOnly.empty() && rules.leaveOut.empty()) {
        // The text streamed without a tree is the text of the tree's walk,
        // which a leave-out rule that matches nothing brings about.
        PageRules treeRules = rules;
        treeRules.leaveOut = "//*[false()]";
        CCompiledPageRules treeCompiled;
        if (!treeCompiled.Compile(treeRules, error)) {
            FuzzFail("a fixed rule did not compile");
        }
        std::vector<char> treeBuffer(kCapacity);
        unsigned treeLength = 0;
        const int treeResult =
            TextOf(data + 1, size - 1, charset, treeCompiled, treeBuffer, treeLength);
        if (treeResult != result ||
            (result == kFetchOk && (treeLength != length ||
                                    std::memcmp(buffer.data(), treeBuffer.data(), length) != 0))) {
            FuzzFail("the streamed text is not the tree's");
        }
    }
    if (result != kFetchOk) {
        return 0;
    }
    if (length >= kCapacity || buffer[length] != '\0') {
        FuzzFail("the text does not end with a NUL inside its buffer");
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
    if (!IsUtf8(bytes, bytes + length)) {
        FuzzFail("the text is not UTF-8");
    }
    CheckLines(buffer.data(), length);
    return 0;
}
