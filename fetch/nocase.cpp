#include "fetch/nocase.h"

#include <cstring>

#ifdef __SSE2__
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

bool IsAsciiLetter(unsigned char c) {
    const unsigned lower = c | 0x20u;
    return lower >= 'a' && lower <= 'z';
}

bool EqualNoCase(const char* a, const char* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (FoldAscii(static_cast<unsigned char>(a[i])) !=
            FoldAscii(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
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
#endif

}  // namespace

const char* FindNoCaseIn(const char* text, std::size_t textLength, const char* pattern,
                         std::size_t patternLength) {
    if (textLength == 0 || patternLength == 0 || patternLength > textLength) {
        return nullptr;
    }
    const std::size_t last = patternLength - 1;
    const std::size_t starts = textLength - last;  // candidate start positions
    std::size_t i = 0;
#ifdef __SSE2__
    // Test the first and the last byte of the pattern at 16 positions at
    // once; only where both agree is the whole pattern compared.
    const ByteMatcher first(static_cast<unsigned char>(pattern[0]));
    const ByteMatcher final(static_cast<unsigned char>(pattern[last]));
    for (; i + 16 <= starts; i += 16) {
        unsigned candidates = first.Match(text + i) & final.Match(text + i + last);
        while (candidates != 0) {
            const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(candidates));
            if (EqualNoCase(text + at, pattern, patternLength)) {
                return text + at;
            }
            candidates &= candidates - 1;
        }
    }
#endif
    for (; i < starts; ++i) {
        if (EqualNoCase(text + i, pattern, patternLength)) {
            return text + i;
        }
    }
    return nullptr;
}

const char* FindNoCase(const char* text, const char* pattern) {
    if (text == nullptr || pattern == nullptr) {
        return nullptr;
    }
    return FindNoCaseIn(text, std::strlen(text), pattern, std::strlen(pattern));
}

bool IsHttpAddress(const char* text) {
    return text != nullptr && CompareNoCase(text, "http://", 7) == 0;
}
