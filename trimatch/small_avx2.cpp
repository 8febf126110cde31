// trimatch's AVX2 kernel for small cases (small_lanes.hpp): eight slots a
// vector.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "small.hpp"
#include "small_lanes.hpp"
#include "trimatch_kernels.hpp"

namespace trimatch::detail {

namespace {

// Supplies the eight-lane steps from which matches_in() answers a small case: equal values are
// counted per slot of the first list, the two counts multiplied, and the matches stored packed, in
// list order, behind a running byte offset. small_matches() picks one or two vectors by the first
// list's length, so the list is compared whole with each value of the other two.
struct Avx2 {
  using Vector = __m256i;
  static constexpr std::size_t width = 8;

  __attribute__((target("avx2"))) static void load(Vector& to, const std::int32_t* at) {
    // The aligned load needs a 32-byte boundary: lists is aligned to 32 and each list takes 64
    // bytes, so slots 0 and 8 of every list qualify.
    to = _mm256_load_si256(reinterpret_cast<const __m256i*>(at));
  }
  __attribute__((target("avx2"))) static void broadcast(Vector& to, std::int32_t value) {
    to = _mm256_set1_epi32(value);
  }
  __attribute__((target("avx2"))) static void count_equal(Vector& count, const Vector& first,
                                                          const Vector& value) {
    count = _mm256_sub_epi32(count, _mm256_cmpeq_epi32(first, value));
  }
  // As SSE2's: the products fit in the low 16 bits.
  __attribute__((target("avx2"))) static void product(Vector& to, const Vector& a,
                                                      const Vector& b) {
    // Counts are at most 16, so the upper 16 bits of each lane are zero in both factors and stay
    // zero; the largest product is 256.
    to = _mm256_mullo_epi16(a, b);
  }
  __attribute__((target("avx2"))) static void steps(std::uint32_t* at, const Vector& times,
                                                    std::int32_t from, const Vector& n) {
    const __m256i slot =
        _mm256_add_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(from));
    // The andnot inverts the test for zero, keeping slots that have pairs and lie below n. With
    // from = 8 and n = 11, only slots 8, 9 and 10 can pass, whatever stale entries follow them.
    const __m256i kept = _mm256_andnot_si256(_mm256_cmpeq_epi32(times, _mm256_setzero_si256()),
                                             _mm256_cmpgt_epi32(n, slot));
    _mm256_store_si256(reinterpret_cast<__m256i*>(at),
                       _mm256_and_si256(kept, _mm256_set1_epi32(sizeof(Match))));
  }
  __attribute__((target("avx2"))) static std::uint32_t put(const Vector& values,
                                                           const Vector& times,
                                                           const std::uint32_t* step, char* out,
                                                           std::uint32_t at) {
    const __m256i zero = _mm256_setzero_si256();
    // Interleaving with zero widens each lane to 64 bits, but within each 128-bit half, which is
    // why slots 0 and 4 end up in one vector.
    const __m256i values_low = _mm256_unpacklo_epi32(values, zero);
    const __m256i values_high = _mm256_unpackhi_epi32(values, zero);
    const __m256i times_low = _mm256_unpacklo_epi32(times, zero);
    const __m256i times_high = _mm256_unpackhi_epi32(times, zero);
    // Slots 0 and 4, 1 and 5, 2 and 6, 3 and 7.
    const __m256i match[4] = {_mm256_unpacklo_epi64(values_low, times_low),
                              _mm256_unpackhi_epi64(values_low, times_low),
                              _mm256_unpacklo_epi64(values_high, times_high),
                              _mm256_unpackhi_epi64(values_high, times_high)};
    // The low halves, slots 0 to 3, go out before the high ones, slots 4 to 7, to keep the first
    // list's order.
    for (std::size_t k = 0; k < 4; ++k) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm256_castsi256_si128(match[k]));
      // A dropped match leaves the offset where it was, so the next store overwrites it: steps 16,
      // 0, 16 from offset 0 store at 0, 16 and 16, and end at 32.
      at += step[k];
    }
    for (std::size_t k = 0; k < 4; ++k) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm256_extracti128_si256(match[k], 1));
      at += step[4 + k];
    }
    return at;
  }
};

// Flattened: the generic algorithm inlined here, where AVX2 may be used, so
// that the primitives are inlined in it.
template <std::size_t vectors>
__attribute__((target("avx2"), flatten)) std::size_t matches_avx2(const SmallCase& small,
                                                                  Match* out) {
  return lanes::matches_in<Avx2, vectors>(small, out);
}

}  // namespace

__attribute__((target("avx2"))) std::size_t avx2::small_matches(const SmallCase& small,
                                                                Match* out) {
  if (small.length[0] == 0) return 0;
  // A length of 9 takes two vectors, and steps() rules out slots 9 to 15.
  return small.length[0] <= 8 ? matches_avx2<1>(small, out) : matches_avx2<2>(small, out);
}

}  // namespace trimatch::detail
