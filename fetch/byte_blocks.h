// SPDX-License-Identifier: MIT
// Building blocks for the tag stripper, which works on 64-byte blocks with
// SSSE3: loading a block, a 64-bit mask of the bytes equal to a character,
// and packing the bytes picked by a mask to the front. Every function is
// inlined into a caller compiled for SSSE3; callers check HaveByteBlocks()
// first.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TOLVANE_BYTE_BLOCKS 1

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace byte_blocks {

#define TOLVANE_BLOCK_INLINE __attribute__((target("ssse3"), always_inline)) inline

// True where the processor has SSSE3.
inline bool HaveByteBlocks() {
    static const bool have = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    return have;
}

struct Block {
    __m128i v[4];
};

TOLVANE_BLOCK_INLINE Block LoadBlock(const char* at) {
    return Block{{
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16)),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 32)),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 48)),
    }};
}

TOLVANE_BLOCK_INLINE std::uint64_t Bits16(__m128i m) {
    return static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(m)));
}

// Bit i set where byte i of the block is c.
TOLVANE_BLOCK_INLINE std::uint64_t ByteMask(const Block& b, char c) {
    const __m128i needle = _mm_set1_epi8(c);
    std::uint64_t mask = 0;
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        mask |= Bits16(_mm_cmpeq_epi8(b.v[i], needle)) << (16 * i);
    }
    return mask;
}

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
alignas(64) inline constexpr auto kPackTable = MakePackTable();

// Packs the bytes of b picked by keep to out and returns their number. out
// may lie anywhere up to the block's own start: every byte is loaded before
// any is stored, and each 8-byte store ends within its own group's bytes
// (so up to 7 bytes after the packed ones may be overwritten with others of
// the block).
TOLVANE_BLOCK_INLINE std::size_t PackKept(const Block& b, std::uint64_t keep, char* out) {
    // Long tags and runs of text fill whole blocks: nothing to pack.
    if (keep == 0) {
        return 0;
    }
    if (keep == ~std::uint64_t{0}) {
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i), b.v[i]);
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
        __m128i bytes = b.v[group / 2];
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

}  // namespace byte_blocks

#endif
