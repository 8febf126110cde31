// trimatch's x86 kernels for small cases: each value of the second and
// third lists compared with the whole first list at once, four slots a
// vector with SSE2, eight with AVX2, each match (a compare's -1) subtracted
// from a count per slot. No branch depends on the values.
#include <immintrin.h>

#include <cstddef>

#include "small.hpp"
#include "trimatch_kernels.hpp"

namespace trimatch::detail {

namespace {

static_assert(small_list == 16, "the steps below");
static_assert(sizeof(Match) == 16 && offsetof(Match, times) == 8,
              "a match is stored as one vector");

// step(j) for j from n - 1 down to 0 (n at most small_list): a jump into a
// run of steps, not a loop, for lists this short.
template <class Step>
inline __attribute__((always_inline)) void each_short(std::size_t n, Step step) {
  // clang-format off
  switch (n) {
    case 16: step(15); [[fallthrough]];
    case 15: step(14); [[fallthrough]];
    case 14: step(13); [[fallthrough]];
    case 13: step(12); [[fallthrough]];
    case 12: step(11); [[fallthrough]];
    case 11: step(10); [[fallthrough]];
    case 10: step(9); [[fallthrough]];
    case 9: step(8); [[fallthrough]];
    case 8: step(7); [[fallthrough]];
    case 7: step(6); [[fallthrough]];
    case 6: step(5); [[fallthrough]];
    case 5: step(4); [[fallthrough]];
    case 4: step(3); [[fallthrough]];
    case 3: step(2); [[fallthrough]];
    case 2: step(1); [[fallthrough]];
    case 1: step(0); [[fallthrough]];
    default: break;
  }
  // clang-format on
}

// Every slot's match is stored, at a byte offset that grows by a match
// only where the slot has pairs and lies in the first list: no branch on
// whether it does. `out` has room for all the slots.
template <std::size_t slots>
struct Steps {
  alignas(32) std::uint32_t step[slots];  // sizeof(Match) or 0
};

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

__attribute__((target("avx2"))) std::size_t avx2::small_matches(const SmallCase& small,
                                                                Match* out) {
  if (small.length[0] == 0) return 0;
  return small.length[0] <= 8 ? matches_avx2<1>(small, out) : matches_avx2<2>(small, out);
}

}  // namespace trimatch::detail
