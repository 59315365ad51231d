// SPDX-License-Identifier: MIT
#include "fetch/nocase.h"

#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

int CompareNoCase(const char* a, const char* b, int n) {
    for (int i = 0; i < n; ++i) {
        const unsigned char ca = FoldAscii(static_cast<unsigned char>(a[i]));
        const unsigned char cb = FoldAscii(static_cast<unsigned char>(b[i]));
        if (ca != cb) {
            return static_cast<int>(ca) - static_cast<int>(cb);
        }
        if (ca == '\0') {
            return 0;  // both texts end here
        }
    }
    return 0;
}

namespace {

bool EqualNoCase(const char* a, const char* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (FoldAscii(static_cast<unsigned char>(a[i])) !=
            FoldAscii(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Where the first and the last byte of the pattern both agree, the whole
// pattern is compared. candidates holds one bit per start position from base.
inline __attribute__((always_inline)) const char* CheckCandidates(const char* text,
                                                                  std::size_t base,
                                                                  unsigned candidates,
                                                                  const char* pattern,
                                                                  std::size_t patternLength) {
    while (candidates != 0) {
        const std::size_t at = base + static_cast<std::size_t>(__builtin_ctz(candidates));
        if (EqualNoCase(text + at, pattern, patternLength)) {
            return text + at;
        }
        candidates &= candidates - 1;
    }
    return nullptr;
}

const char* FindScalar(const char* text, std::size_t from, std::size_t starts, const char* pattern,
                       std::size_t patternLength) {
    for (std::size_t i = from; i < starts; ++i) {
        if (EqualNoCase(text + i, pattern, patternLength)) {
            return text + i;
        }
    }
    return nullptr;
}

#ifdef __SSE2__
// Matches one byte of the pattern at 16 positions at once. OR-ing 0x20 maps
// exactly the two cases of a letter to its small letter; other bytes are
// compared as they are.
struct ByteMatcher {
    __m128i orMask;
    __m128i target;

    explicit ByteMatcher(unsigned char c)
        : orMask(_mm_set1_epi8(IsAsciiLetter(c) ? 0x20 : 0)),
          target(_mm_set1_epi8(static_cast<char>(IsAsciiLetter(c) ? (c | 0x20u) : c))) {}

    unsigned Match(const char* at) const {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        return static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(bytes, orMask), target)));
    }
};

// Tests the first and the last byte of the pattern at 16 positions at once.
// The positions left over at the end are tested as one more block that ends
// with the last position, its already tested positions masked off.
const char* FindSse2(const char* text, std::size_t starts, const char* pattern,
                     std::size_t patternLength) {
    constexpr std::size_t kWidth = 16;
    if (starts < kWidth) {
        return FindScalar(text, 0, starts, pattern, patternLength);
    }
    const std::size_t last = patternLength - 1;
    const ByteMatcher first(static_cast<unsigned char>(pattern[0]));
    const ByteMatcher final(static_cast<unsigned char>(pattern[last]));
    std::size_t i = 0;
    for (; i + kWidth <= starts; i += kWidth) {
        const unsigned candidates = first.Match(text + i) & final.Match(text + i + last);
        if (const char* found = CheckCandidates(text, i, candidates, pattern, patternLength)) {
            return found;
        }
    }
    if (i == starts) {
        return nullptr;
    }
    const std::size_t base = starts - kWidth;
    const unsigned fresh = 0xFFFFu << (i - base) & 0xFFFFu;
    const unsigned candidates = first.Match(text + base) & final.Match(text + base + last) & fresh;
    return CheckCandidates(text, base, candidates, pattern, patternLength);
}
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TOLVANE_NOCASE_AVX2 1

// The same 32 positions at a time, where the processor has AVX2.
struct WideByteMatcher {
    __m256i orMask;
    __m256i target;

    __attribute__((target("avx2"))) explicit WideByteMatcher(unsigned char c)
        : orMask(_mm256_set1_epi8(IsAsciiLetter(c) ? 0x20 : 0)),
          target(_mm256_set1_epi8(static_cast<char>(IsAsciiLetter(c) ? (c | 0x20u) : c))) {}

    __attribute__((target("avx2"), always_inline)) inline unsigned Match(const char* at) const {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        return static_cast<unsigned>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_or_si256(bytes, orMask), target)));
    }
};

__attribute__((target("avx2"))) const char* FindAvx2(const char* text, std::size_t starts,
                                                     const char* pattern,
                                                     std::size_t patternLength) {
    constexpr std::size_t kWidth = 32;
    if (starts < kWidth) {
        return FindSse2(text, starts, pattern, patternLength);
    }
    const std::size_t last = patternLength - 1;
    const WideByteMatcher first(static_cast<unsigned char>(pattern[0]));
    const WideByteMatcher final(static_cast<unsigned char>(pattern[last]));
    // The vector registers' upper halves are cleared before any other code
    // runs: older code that uses the lower halves alone slows down badly
    // while they hold something.
    const char* found = nullptr;
    std::size_t i = 0;
    for (; i + kWidth <= starts; i += kWidth) {
        const unsigned candidates = first.Match(text + i) & final.Match(text + i + last);
        if (candidates != 0) {
            found = CheckCandidates(text, i, candidates, pattern, patternLength);
            if (found != nullptr) {
                _mm256_zeroupper();
                return found;
            }
        }
    }
    if (i < starts) {
        const std::size_t base = starts - kWidth;
        const unsigned fresh = ~0u << (i - base);
        const unsigned candidates =
            first.Match(text + base) & final.Match(text + base + last) & fresh;
        found = CheckCandidates(text, base, candidates, pattern, patternLength);
    }
    _mm256_zeroupper();
    return found;
}

using FindFunction = const char* (*)(const char*, std::size_t, const char*, std::size_t);

FindFunction ChooseFind() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? FindAvx2 : FindSse2;
}
#endif

}  // namespace

const char* FindNoCaseIn(const char* text, std::size_t textLength, const char* pattern,
                         std::size_t patternLength) {
    if (textLength == 0 || patternLength == 0 || patternLength > textLength) {
        return nullptr;
    }
    const std::size_t starts = textLength - (patternLength - 1);  // candidate start positions
#if defined(TOLVANE_NOCASE_AVX2)
    static const FindFunction find = ChooseFind();
    return find(text, starts, pattern, patternLength);
#elif defined(__SSE2__)
    return FindSse2(text, starts, pattern, patternLength);
#else
    return FindScalar(text, 0, starts, pattern, patternLength);
#endif
}

bool IsHttpAddress(const char* text) {
    return text != nullptr && CompareNoCase(text, "http://", 7) == 0;
}
