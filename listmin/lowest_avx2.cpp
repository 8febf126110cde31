// listmin's x86 kernel. A long list is the portable loop compiled for AVX2,
// eight values an instruction, where SSE2, which has no 32-bit minimum, must
// build one from a compare and masks. A short one is covered by two loads
// that may overlap, as the minimum does not mind a value seen twice, rather
// than by the loop's set-up and scalar tail.
#include <immintrin.h>

#include <algorithm>

#include "listmin.hpp"

namespace listmin::detail {

__attribute__((target("avx2"))) std::int32_t lowest_avx2(const std::int32_t* values, std::size_t n,
                                                         std::int32_t start) {
  if (n < 4) {
    for (std::size_t k = 0; k < n; ++k) start = std::min(start, values[k]);
    return start;
  }
  __m128i low;
  if (n < 8) {
    low = _mm_min_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values)),
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + n - 4)));
  } else if (n < 16) {
    const __m256i both =
        _mm256_min_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(values)),
                         _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + n - 8)));
    low = _mm_min_epi32(_mm256_castsi256_si128(both), _mm256_extracti128_si256(both, 1));
  } else {
    for (std::size_t k = 0; k < n; ++k) start = std::min(start, values[k]);
    return start;
  }
  low = _mm_min_epi32(low, _mm_shuffle_epi32(low, 0x4E));
  low = _mm_min_epi32(low, _mm_shuffle_epi32(low, 0xB1));
  return std::min(start, _mm_cvtsi128_si32(low));
}

}  // namespace listmin::detail
