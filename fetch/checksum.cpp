// SPDX-License-Identifier: MIT
#include "fetch/checksum.h"

#include <cstdint>

#include <xxhash.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

int PageChecksum(const char* data, int length) {
    if (data == nullptr || length <= 0) {
        return 0;
    }
    // Summed in unsigned 32-bit so that any length is well defined; for the
    // page buffer's 65535 bytes the result always fits an int.
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    const auto n = static_cast<std::size_t>(length);
    std::size_t i = 0;
    std::uint64_t sum = 0;
#ifdef __SSE2__
    // psadbw against zero adds 8 bytes at a time into two 64-bit lanes.
    const __m128i zero = _mm_setzero_si128();
    __m128i lanes0 = zero;
    __m128i lanes1 = zero;
    for (; i + 32 <= n; i += 32) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 16));
        lanes0 = _mm_add_epi64(lanes0, _mm_sad_epu8(a, zero));
        lanes1 = _mm_add_epi64(lanes1, _mm_sad_epu8(b, zero));
    }
    const __m128i lanes = _mm_add_epi64(lanes0, lanes1);
    sum = static_cast<std::uint64_t>(_mm_cvtsi128_si64(lanes)) +
          static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(lanes, lanes)));
#endif
    for (; i < n; ++i) {
        sum += bytes[i];
    }
    return static_cast<int>(static_cast<std::uint32_t>(sum));
}

std::uint64_t PageTextHash(const char* data, int length) {
    const std::uint64_t hash =
        XXH3_64bits(data, data == nullptr || length <= 0 ? 0 : static_cast<std::size_t>(length));
    return hash != 0 ? hash : 1;
}
