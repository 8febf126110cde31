// trimatch's AVX2 kernel for small cases: each value of the second and
// third lists compared with the whole first list at once, eight slots a
// vector, each match (a compare's -1) subtracted from a count per slot. No
// branch depends on the values.
#include <immintrin.h>

#include <cstddef>

#include "small.hpp"
#include "small_x86.hpp"
#include "trimatch_kernels.hpp"

namespace trimatch::detail {

namespace {

using x86::each_short;
using x86::Steps;

// Eight slots' matches from their values and products.
__attribute__((target("avx2"))) inline std::uint32_t put_eight_avx2(__m256i values, __m256i times,
                                                                    const std::uint32_t* step,
                                                                    char* out, std::uint32_t at) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i values_low = _mm256_unpacklo_epi32(values, zero);
  const __m256i values_high = _mm256_unpackhi_epi32(values, zero);
  const __m256i times_low = _mm256_unpacklo_epi32(times, zero);
  const __m256i times_high = _mm256_unpackhi_epi32(times, zero);
  // Slots 0 and 4, 1 and 5, 2 and 6, 3 and 7.
  const __m256i match[4] = {_mm256_unpacklo_epi64(values_low, times_low),
                            _mm256_unpackhi_epi64(values_low, times_low),
                            _mm256_unpacklo_epi64(values_high, times_high),
                            _mm256_unpackhi_epi64(values_high, times_high)};
  for (std::size_t k = 0; k < 4; ++k) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm256_castsi256_si128(match[k]));
    at += step[k];
  }
  for (std::size_t k = 0; k < 4; ++k) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm256_extracti128_si256(match[k], 1));
    at += step[4 + k];
  }
  return at;
}

template <std::size_t vectors>
__attribute__((target("avx2"))) std::size_t matches_avx2(const SmallCase& small, Match* out) {
  __m256i first[vectors];
  for (std::size_t v = 0; v < vectors; ++v) {
    first[v] = _mm256_load_si256(reinterpret_cast<const __m256i*>(small.lists[0]) + v);
  }
  __m256i second[vectors] = {};
  __m256i third[vectors] = {};
  each_short(
      small.length[1], [&](std::size_t j) __attribute__((target("avx2"))) {
        const __m256i value = _mm256_set1_epi32(small.lists[1][j]);
        for (std::size_t v = 0; v < vectors; ++v) {
          second[v] = _mm256_sub_epi32(second[v], _mm256_cmpeq_epi32(first[v], value));
        }
      });
  each_short(
      small.length[2], [&](std::size_t j) __attribute__((target("avx2"))) {
        const __m256i value = _mm256_set1_epi32(small.lists[2][j]);
        for (std::size_t v = 0; v < vectors; ++v) {
          third[v] = _mm256_sub_epi32(third[v], _mm256_cmpeq_epi32(first[v], value));
        }
      });
  __m256i times[vectors];
  Steps<8 * vectors> store;
  const __m256i length = _mm256_set1_epi32(static_cast<int>(small.length[0]));
  for (std::size_t v = 0; v < vectors; ++v) {
    times[v] = _mm256_mullo_epi16(second[v], third[v]);
    const __m256i slot = _mm256_add_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                          _mm256_set1_epi32(8 * static_cast<int>(v)));
    const __m256i kept = _mm256_andnot_si256(_mm256_cmpeq_epi32(times[v], _mm256_setzero_si256()),
                                             _mm256_cmpgt_epi32(length, slot));
    _mm256_store_si256(reinterpret_cast<__m256i*>(store.step) + v,
                       _mm256_and_si256(kept, _mm256_set1_epi32(sizeof(Match))));
  }
  std::uint32_t at = 0;
  for (std::size_t v = 0; v < vectors; ++v) {
    at = put_eight_avx2(first[v], times[v], store.step + 8 * v, reinterpret_cast<char*>(out), at);
  }
  return at / sizeof(Match);
}

}  // namespace

__attribute__((target("avx2"))) std::size_t avx2::small_matches(const SmallCase& small,
                                                                Match* out) {
  if (small.length[0] == 0) return 0;
  return small.length[0] <= 8 ? matches_avx2<1>(small, out) : matches_avx2<2>(small, out);
}

}  // namespace trimatch::detail
