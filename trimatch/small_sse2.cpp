// trimatch's SSE2 kernel for small cases (small_lanes.hpp): four slots a
// vector.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "small.hpp"
#include "small_lanes.hpp"
#include "trimatch_kernels.hpp"

namespace trimatch::detail {

namespace {

// Supplies the four-slot vector operations that lanes::matches_in uses to answer a small case.
// count_equal tallies equal values per slot and product multiplies two such tallies. steps turns
// the products into byte advances, which put then needs to pack the matches. The struct holds no
// state, and small_matches picks how many vectors cover the first list.
struct Sse2 {
  using Vector = __m128i;
  static constexpr std::size_t width = 4;

  static void load(Vector& to, const std::int32_t* at) {
    to = _mm_load_si128(reinterpret_cast<const __m128i*>(at));
  }
  static void broadcast(Vector& to, std::int32_t value) { to = _mm_set1_epi32(value); }
  static void count_equal(Vector& count, const Vector& first, const Vector& value) {
    count = _mm_sub_epi32(count, _mm_cmpeq_epi32(first, value));
  }
  // Counts of at most small_list: their products fit in the low 16 bits
  // of each slot, and the high 16 bits of both counts are zero.
  static void product(Vector& to, const Vector& a, const Vector& b) { to = _mm_mullo_epi16(a, b); }
  // Slots past the list's end may hold leftover values that still matched, so a nonzero product
  // alone is not enough. With from 4, n 6 and times {2, 0, 5, 1}, only slot 4 passes both tests
  // and the steps are {16, 0, 0, 0}.
  static void steps(std::uint32_t* at, const Vector& times, std::int32_t from, const Vector& n) {
    const __m128i slot = _mm_add_epi32(_mm_setr_epi32(0, 1, 2, 3), _mm_set1_epi32(from));
    const __m128i kept =
        _mm_andnot_si128(_mm_cmpeq_epi32(times, _mm_setzero_si128()), _mm_cmplt_epi32(slot, n));
    _mm_store_si128(reinterpret_cast<__m128i*>(at),
                    _mm_and_si128(kept, _mm_set1_epi32(sizeof(Match))));
  }

  static __m128i match(__m128i value_and_zero, __m128i times_and_zero, bool high) {
    return high ? _mm_unpackhi_epi64(value_and_zero, times_and_zero)
                : _mm_unpacklo_epi64(value_and_zero, times_and_zero);
  }
  // Each store precedes its advance, so a dropped slot's match is overwritten by the next one.
  // From at 0, steps {16, 0, 16, 0} store at 0, 16, 16 and 32 and return 32; the last store lies
  // past the result, hence the room needed in out.
  static std::uint32_t put(const Vector& values, const Vector& times, const std::uint32_t* step,
                           char* out, std::uint32_t at) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i values_low = _mm_unpacklo_epi32(values, zero);
    const __m128i values_high = _mm_unpackhi_epi32(values, zero);
    const __m128i times_low = _mm_unpacklo_epi32(times, zero);
    const __m128i times_high = _mm_unpackhi_epi32(times, zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), match(values_low, times_low, false));
    at += step[0];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), match(values_low, times_low, true));
    at += step[1];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), match(values_high, times_high, false));
    at += step[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), match(values_high, times_high, true));
    return at + step[3];
  }
};

template <std::size_t vectors>
std::size_t matches_sse2(const SmallCase& small, Match* out) {
  return lanes::matches_in<Sse2, vectors>(small, out);
}

}  // namespace

std::size_t sse2::small_matches(const SmallCase& small, Match* out) {
  // Rounds up to whole vectors: 5 values take 2. The default covers 13 to 16, the most a small
  // case may have.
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
