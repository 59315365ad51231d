// SPDX-License-Identifier: MIT
#include "fetch/tag_strip.h"

#include <cstdint>
#include <cstring>

#include "fetch/byte_blocks.h"

#ifdef TOLVANE_BYTE_BLOCKS
#define TOLVANE_TAG_STRIP_SSSE3 1
#endif

namespace {

char* StripRange(char* read, char* end, char* write, bool& inTag) {
    while (read < end) {
        if (inTag) {
            auto* close =
                static_cast<char*>(std::memchr(read, '>', static_cast<size_t>(end - read)));
            if (close == nullptr) {
                return write;
            }
            inTag = false;
            read = close + 1;
            continue;
        }
        auto* open = static_cast<char*>(std::memchr(read, '<', static_cast<size_t>(end - read)));
        const size_t run = static_cast<size_t>((open != nullptr ? open : end) - read);
        if (write != read) {
            std::memmove(write, read, run);
        }
        write += run;
        read += run;
        if (open != nullptr) {
            inTag = true;
            ++read;
        }
    }
    return write;
}

// The byte-at-a-time version, for machines without the vector instructions.
char* StripTagsPlain(char* text, std::size_t length, bool& inTag) {
    return StripRange(text, text + length, text, inTag);
}

#ifdef TOLVANE_TAG_STRIP_SSSE3

using byte_blocks::Block;

// 64 bytes at a time. The tag state before each byte follows from the last
// '<' or '>' ahead of it: a '<' enters a tag, a '>' leaves it, anything else
// keeps the state. That is the carry chain of (not '>') + ('<') + state, so
// one addition gives the state of all 64 bytes at once. The kept bytes are
// then packed 8 at a time with a byte shuffle.
//
// Packs the kept bytes of the block b to out, which may lie anywhere up to
// the block's own start. Returns the number of bytes kept; state is the tag
// state before and after the block.
TOLVANE_BLOCK_INLINE std::size_t PackBlock(const Block& b, std::uint64_t& state, char* out) {
    const std::uint64_t opens = byte_blocks::ByteMask(b, '<');
    const std::uint64_t closes = byte_blocks::ByteMask(b, '>');
    const std::uint64_t notCloses = ~closes;
    // One addition with the carry from the block before coming in and the
    // carry to the next going out.
    unsigned long long sum = 0;
    state = _addcarry_u64(static_cast<unsigned char>(state), notCloses, opens, &sum);
    const std::uint64_t insideBefore = sum ^ notCloses ^ opens;
    const std::uint64_t keep = ~insideBefore & ~opens;
    return byte_blocks::PackKept(b, keep, out);
}

__attribute__((target("ssse3"))) char* StripTagsSsse3(char* text, std::size_t length, bool& inTag) {
    char* read = text;
    char* write = text;
    char* const end = text + length;
    std::uint64_t state = inTag ? 1 : 0;
    while (end - read >= 64) {
        write += PackBlock(byte_blocks::LoadBlock(read), state, write);
        read += 64;
    }
    // The last, partial block goes byte by byte.
    bool tail = state != 0;
    write = StripRange(read, end, write, tail);
    inTag = tail;
    return write;
}

using StripFunction = char* (*)(char*, std::size_t, bool&);

StripFunction ChooseStrip() {
    return byte_blocks::HaveByteBlocks() ? StripTagsSsse3 : StripTagsPlain;
}

#endif  // TOLVANE_TAG_STRIP_SSSE3

}  // namespace

char* StripTags(char* text, std::size_t length, bool& inTag) {
#ifdef TOLVANE_TAG_STRIP_SSSE3
    static const StripFunction strip = ChooseStrip();
    return strip(text, length, inTag);
#else
    return StripTagsPlain(text, length, inTag);
#endif
}
