// trimatch's x86 kernel: a bucket's first four keys compared at once. SSE2,
// part of every x86-64, yet chosen like any kernel, so that the portable
// compare can be forced.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace trimatch::detail {

// As matches_portable, which compilers do not vectorise: five keys, which
// need not be aligned.
inline unsigned matches_sse2(const std::int32_t* keys, std::int32_t key) {
  const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keys));
  const auto low = static_cast<unsigned>(
      _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(four, _mm_set1_epi32(key)))));
  return low | unsigned{keys[4] == key} << 4;
}

}  // namespace trimatch::detail
