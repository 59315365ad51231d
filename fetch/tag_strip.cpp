// SPDX-License-Identifier: MIT
#include "fetch/tag_strip.h"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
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

#ifdef TOLVANE_TAG_STRIP_SSSE3

// For each 8-bit keep mask, the positions of its set bits in order: the
// byte shuffle that packs the kept bytes of an 8-byte group to its front.
constexpr std::array<std::array<std::uint8_t, 8>, 256> MakePackTable() {
    std::array<std::array<std::uint8_t, 8>, 256> table{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        unsigned k = 0;
        for (unsigned bit = 0; bit < 8; ++bit) {
            if ((mask >> bit) & 1u) {
                table[mask][k++] = static_cast<std::uint8_t>(bit);
            }
        }
    }
    return table;
}
alignas(64) constexpr auto kPackTable = MakePackTable();

__attribute__((target("ssse3"), always_inline)) inline std::uint64_t ByteMask(const __m128i (&v)[4],
                                                                              char c) {
    const __m128i needle = _mm_set1_epi8(c);
    std::uint64_t mask = 0;
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        const auto bits =
            static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v[i], needle)));
        mask |= static_cast<std::uint64_t>(bits) << (16 * i);
    }
    return mask;
}

// 64 bytes at a time. The tag state before each byte follows from the last
// '<' or '>' ahead of it: a '<' enters a tag, a '>' leaves it, anything else
// keeps the state. That is the carry chain of (not '>') + ('<') + state, so
// one addition gives the state of all 64 bytes at once. The kept bytes are
// then packed 8 at a time with a byte shuffle.
//
// Packs the kept bytes of the block v to out, which may lie anywhere up to
// the block's own start: every byte is loaded before any is stored, and each
// 8-byte store ends within its own group's bytes. Returns the number of
// bytes kept; state is the tag state before and after the block.
__attribute__((target("ssse3"), always_inline)) inline std::size_t PackBlock(const __m128i (&v)[4],
                                                                             std::uint64_t& state,
                                                                             char* out) {
    const std::uint64_t opens = ByteMask(v, '<');
    const std::uint64_t closes = ByteMask(v, '>');
    const std::uint64_t notCloses = ~closes;
    std::uint64_t sum = 0;
    const bool carry1 = __builtin_add_overflow(notCloses, opens, &sum);
    const bool carry2 = __builtin_add_overflow(sum, state, &sum);
    const std::uint64_t insideBefore = sum ^ notCloses ^ opens;
    const std::uint64_t keep = ~insideBefore & ~opens;
    state = (carry1 || carry2) ? 1 : 0;
    // Long tags and runs of text fill whole blocks: nothing to pack.
    if (keep == 0) {
        return 0;
    }
    if (keep == ~std::uint64_t{0}) {
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i), v[i]);
        }
        return 64;
    }
    // Where each 8-byte group's kept bytes go: the running count of kept
    // bytes before it, for all eight groups at once (byte-wise popcount, then
    // a prefix sum by multiplication), so the stores do not wait on one
    // another.
    std::uint64_t counts = keep - ((keep >> 1) & 0x5555555555555555ull);
    counts = (counts & 0x3333333333333333ull) + ((counts >> 2) & 0x3333333333333333ull);
    counts = (counts + (counts >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    const std::uint64_t prefix = counts * 0x0101010101010101ull;
    const std::uint64_t offsets = prefix << 8;
#pragma GCC unroll 8
    for (int group = 0; group < 8; ++group) {
        const auto groupMask = static_cast<unsigned>((keep >> (8 * group)) & 0xFFu);
        __m128i bytes = v[group / 2];
        if (group % 2 != 0) {
            bytes = _mm_srli_si128(bytes, 8);
        }
        const __m128i shuffle =
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kPackTable[groupMask].data()));
        const auto offset = static_cast<std::size_t>((offsets >> (8 * group)) & 0xFFu);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + offset),
                         _mm_shuffle_epi8(bytes, shuffle));
    }
    return static_cast<std::size_t>(prefix >> 56);
}

__attribute__((target("ssse3"))) char* StripTagsSsse3(char* text, std::size_t length, bool& inTag) {
    char* read = text;
    char* write = text;
    char* const end = text + length;
    std::uint64_t state = inTag ? 1 : 0;
    while (end - read >= 64) {
        const __m128i v[4] = {
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(read)),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(read + 16)),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(read + 32)),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(read + 48)),
        };
        write += PackBlock(v, state, write);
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
    __builtin_cpu_init();
    if (__builtin_cpu_supports("ssse3")) {
        return StripTagsSsse3;
    }
    return StripTagsPlain;
}

#endif  // TOLVANE_TAG_STRIP_SSSE3

}  // namespace

char* StripTagsPlain(char* text, std::size_t length, bool& inTag) {
    return StripRange(text, text + length, text, inTag);
}

char* StripTags(char* text, std::size_t length, bool& inTag) {
#ifdef TOLVANE_TAG_STRIP_SSSE3
    static const StripFunction strip = ChooseStrip();
    return strip(text, length, inTag);
#else
    return StripTagsPlain(text, length, inTag);
#endif
}
