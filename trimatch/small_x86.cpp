// trimatch's x86 kernels for small cases: each value of the second and
// third lists compared with the whole first list at once, four slots a
// vector with SSE2, eight with AVX2, its matches subtracted (a match is -1)
// from a count per slot. No branch depends on the values.
#include <immintrin.h>

#include "trimatch.hpp"

namespace trimatch::detail {

namespace {

// Writes the first list's matched positions from their products, every
// position written and only those with pairs kept.
inline std::size_t put_matches(const SmallCase& small, const std::uint32_t* times, Match* out) {
  std::size_t m = 0;
  for (std::size_t k = 0; k < small.length[0]; ++k) {
    out[m] = {small.lists[0][k], times[k]};
    m += times[k] != 0;
  }
  return m;
}

// The first list in `vectors` vectors, and a count per slot of the values
// of one list that equal it, less its matches (each -1): two values a step.
template <std::size_t vectors>
struct CountsSse2 {
  __m128i at[vectors];
};

template <std::size_t vectors>
inline CountsSse2<vectors> count_sse2(const CountsSse2<vectors>& first, const std::int32_t* values,
                                      std::size_t n) {
  CountsSse2<vectors> counts;
  for (std::size_t v = 0; v < vectors; ++v) counts.at[v] = _mm_setzero_si128();
  std::size_t j = 0;
  for (; j + 2 <= n; j += 2) {
    const __m128i a = _mm_set1_epi32(values[j]);
    const __m128i b = _mm_set1_epi32(values[j + 1]);
    for (std::size_t v = 0; v < vectors; ++v) {
      counts.at[v] = _mm_add_epi32(
          counts.at[v],
          _mm_add_epi32(_mm_cmpeq_epi32(first.at[v], a), _mm_cmpeq_epi32(first.at[v], b)));
    }
  }
  if (j < n) {
    const __m128i a = _mm_set1_epi32(values[j]);
    for (std::size_t v = 0; v < vectors; ++v) {
      counts.at[v] = _mm_add_epi32(counts.at[v], _mm_cmpeq_epi32(first.at[v], a));
    }
  }
  return counts;
}

// With the first list in `vectors` vectors of four.
template <std::size_t vectors>
std::size_t matches_sse2(const SmallCase& small, Match* out) {
  CountsSse2<vectors> first;
  for (std::size_t v = 0; v < vectors; ++v) {
    first.at[v] = _mm_load_si128(reinterpret_cast<const __m128i*>(small.lists[0]) + v);
  }
  const CountsSse2<vectors> second = count_sse2(first, small.lists[1], small.length[1]);
  const CountsSse2<vectors> third = count_sse2(first, small.lists[2], small.length[2]);
  // Both counts are negated and at most small_list: their product fits in
  // the low 16 bits of each slot, and the high 16 bits of it are zero.
  alignas(16) std::uint32_t times[4 * vectors];
  for (std::size_t v = 0; v < vectors; ++v) {
    const __m128i zero = _mm_setzero_si128();
    _mm_store_si128(reinterpret_cast<__m128i*>(times) + v,
                    _mm_mullo_epi16(_mm_sub_epi32(zero, second.at[v]),
                                    _mm_sub_epi32(zero, third.at[v])));
  }
  return put_matches(small, times, out);
}

template <std::size_t vectors>
struct CountsAvx2 {
  __m256i at[vectors];
};

template <std::size_t vectors>
__attribute__((target("avx2"))) inline CountsAvx2<vectors> count_avx2(
    const CountsAvx2<vectors>& first, const std::int32_t* values, std::size_t n) {
  CountsAvx2<vectors> counts;
  for (std::size_t v = 0; v < vectors; ++v) counts.at[v] = _mm256_setzero_si256();
  std::size_t j = 0;
  for (; j + 2 <= n; j += 2) {
    const __m256i a = _mm256_set1_epi32(values[j]);
    const __m256i b = _mm256_set1_epi32(values[j + 1]);
    for (std::size_t v = 0; v < vectors; ++v) {
      counts.at[v] = _mm256_add_epi32(counts.at[v], _mm256_add_epi32(_mm256_cmpeq_epi32(first.at[v], a),
                                                            _mm256_cmpeq_epi32(first.at[v], b)));
    }
  }
  if (j < n) {
    const __m256i a = _mm256_set1_epi32(values[j]);
    for (std::size_t v = 0; v < vectors; ++v) {
      counts.at[v] = _mm256_add_epi32(counts.at[v], _mm256_cmpeq_epi32(first.at[v], a));
    }
  }
  return counts;
}

template <std::size_t vectors>
__attribute__((target("avx2"))) std::size_t matches_avx2(const SmallCase& small, Match* out) {
  CountsAvx2<vectors> first;
  for (std::size_t v = 0; v < vectors; ++v) {
    first.at[v] = _mm256_load_si256(reinterpret_cast<const __m256i*>(small.lists[0]) + v);
  }
  const CountsAvx2<vectors> second = count_avx2(first, small.lists[1], small.length[1]);
  const CountsAvx2<vectors> third = count_avx2(first, small.lists[2], small.length[2]);
  alignas(32) std::uint32_t times[8 * vectors];
  for (std::size_t v = 0; v < vectors; ++v) {
    // The product of two negated counts is theirs.
    _mm256_store_si256(reinterpret_cast<__m256i*>(times) + v,
                       _mm256_mullo_epi16(_mm256_abs_epi32(second.at[v]), _mm256_abs_epi32(third.at[v])));
  }
  return put_matches(small, times, out);
}

}  // namespace

std::size_t small_matches_sse2(const SmallCase& small, Match* out) {
  static_assert(small_list == 16, "four vectors of four");
  switch ((small.length[0] + 3) / 4) {
    case 0:
      return 0;
    case 1:
      return matches_sse2<1>(small, out);
    case 2:
      return matches_sse2<2>(small, out);
    case 3:
      return matches_sse2<3>(small, out);
    default:
      return matches_sse2<4>(small, out);
  }
}

__attribute__((target("avx2"))) std::size_t small_matches_avx2(const SmallCase& small,
                                                                Match* out) {
  static_assert(small_list == 16, "two vectors of eight");
  if (small.length[0] == 0) return 0;
  return small.length[0] <= 8 ? matches_avx2<1>(small, out) : matches_avx2<2>(small, out);
}

}  // namespace trimatch::detail
