// trimatch's SSE2 kernel for small cases: each value of the second and
// third lists compared with the whole first list at once, four slots a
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

inline __m128i match_sse2(__m128i value_and_zero, __m128i times_and_zero, bool high) {
  return high ? _mm_unpackhi_epi64(value_and_zero, times_and_zero)
              : _mm_unpacklo_epi64(value_and_zero, times_and_zero);
}

// Four slots' matches from their values and products.
inline std::uint32_t put_four_sse2(__m128i values, __m128i times, const std::uint32_t* step,
                                   char* out, std::uint32_t at) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i values_low = _mm_unpacklo_epi32(values, zero);
  const __m128i values_high = _mm_unpackhi_epi32(values, zero);
  const __m128i times_low = _mm_unpacklo_epi32(times, zero);
  const __m128i times_high = _mm_unpackhi_epi32(times, zero);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), match_sse2(values_low, times_low, false));
  at += step[0];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), match_sse2(values_low, times_low, true));
  at += step[1];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at),
                   match_sse2(values_high, times_high, false));
  at += step[2];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), match_sse2(values_high, times_high, true));
  return at + step[3];
}

// With the first list in `vectors` vectors of four.
template <std::size_t vectors>
std::size_t matches_sse2(const SmallCase& small, Match* out) {
  __m128i first[vectors];
  for (std::size_t v = 0; v < vectors; ++v) {
    first[v] = _mm_load_si128(reinterpret_cast<const __m128i*>(small.lists[0]) + v);
  }
  __m128i second[vectors] = {};
  __m128i third[vectors] = {};
  each_short(small.length[1], [&](std::size_t j) {
    const __m128i value = _mm_set1_epi32(small.lists[1][j]);
    for (std::size_t v = 0; v < vectors; ++v) {
      second[v] = _mm_sub_epi32(second[v], _mm_cmpeq_epi32(first[v], value));
    }
  });
  each_short(small.length[2], [&](std::size_t j) {
    const __m128i value = _mm_set1_epi32(small.lists[2][j]);
    for (std::size_t v = 0; v < vectors; ++v) {
      third[v] = _mm_sub_epi32(third[v], _mm_cmpeq_epi32(first[v], value));
    }
  });
  // Counts of at most small_list: their products fit in the low 16 bits
  // of each slot, and the high 16 bits of both counts are zero.
  __m128i times[vectors];
  Steps<4 * vectors> store;
  const __m128i length = _mm_set1_epi32(static_cast<int>(small.length[0]));
  for (std::size_t v = 0; v < vectors; ++v) {
    times[v] = _mm_mullo_epi16(second[v], third[v]);
    const __m128i slot =
        _mm_add_epi32(_mm_setr_epi32(0, 1, 2, 3), _mm_set1_epi32(4 * static_cast<int>(v)));
    const __m128i kept = _mm_andnot_si128(_mm_cmpeq_epi32(times[v], _mm_setzero_si128()),
                                          _mm_cmplt_epi32(slot, length));
    _mm_store_si128(reinterpret_cast<__m128i*>(store.step) + v,
                    _mm_and_si128(kept, _mm_set1_epi32(sizeof(Match))));
  }
  std::uint32_t at = 0;
  for (std::size_t v = 0; v < vectors; ++v) {
    at = put_four_sse2(first[v], times[v], store.step + 4 * v, reinterpret_cast<char*>(out), at);
  }
  return at / sizeof(Match);
}

}  // namespace

std::size_t sse2::small_matches(const SmallCase& small, Match* out) {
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

}  // namespace trimatch::detail
