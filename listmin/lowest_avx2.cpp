// listmin's x86 kernel: eight values an instruction, where SSE2, which has
// no 32-bit minimum, must build one from a compare and masks. The last
// vector may overlap the ones before it, as the minimum does not mind a
// value seen twice: no scalar tail, and a short list is two loads. The
// walk over cases converted ahead is built here too, with this minimum
// inlined in it.
#include <immintrin.h>

#include <algorithm>

#include "listmin.hpp"
#include "walk.hpp"

namespace listmin::detail {

namespace {

__attribute__((target("avx2"))) inline __m256i load(const std::int32_t* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

__attribute__((target("avx2"))) inline __m128i lowest_lanes(__m256i all) {
  return _mm_min_epi32(_mm256_castsi256_si128(all), _mm256_extracti128_si256(all, 1));
}

// Its own function as well as inlined in the walk: a struct, as the walk
// takes its kernel as a type.
struct Avx2 {
  __attribute__((target("avx2"))) static std::int32_t lowest(const std::int32_t* values,
                                                             std::size_t n, std::int32_t start);

  // A list of 8 to 16 values as eight lanes whose least is its minimum.
  using Part = __m256i;
  __attribute__((target("avx2"))) static void part(const std::int32_t* values, std::size_t n,
                                                   Part& into) {
    into = _mm256_min_epi32(load(values), load(values + n - 8));
  }

  // No list: lanes that leave a minimum as it is.
  __attribute__((target("avx2"))) static void none(Part& into) {
    into = _mm256_set1_epi32(ceiling);
  }

  // Eight lists' lanes reduced together, a transpose whose every step takes
  // the least of the two lanes it brings together: three steps of pairs for
  // eight minima, where eight reductions of their own would take three steps
  // each.
  __attribute__((target("avx2"))) static void finish(const Part* parts, std::int32_t* out) {
    __m256i pairs[4];
    for (std::size_t i = 0; i < 4; ++i) {
      const __m256i a = parts[2 * i];
      const __m256i b = parts[2 * i + 1];
      pairs[i] = _mm256_min_epi32(_mm256_unpacklo_epi32(a, b), _mm256_unpackhi_epi32(a, b));
    }
    __m256i fours[2];
    for (std::size_t i = 0; i < 2; ++i) {
      const __m256i a = pairs[2 * i];
      const __m256i b = pairs[2 * i + 1];
      fours[i] = _mm256_min_epi32(_mm256_unpacklo_epi64(a, b), _mm256_unpackhi_epi64(a, b));
    }
    // Lists 0 to 3 in the low half of fours[0], their other lanes in its high
    // half; lists 4 to 7 likewise in fours[1].
    const __m256i low = _mm256_min_epi32(_mm256_permute2x128_si256(fours[0], fours[1], 0x20),
                                         _mm256_permute2x128_si256(fours[0], fours[1], 0x31));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_min_epi32(low, _mm256_set1_epi32(ceiling)));
  }
};

__attribute__((target("avx2"))) inline std::int32_t Avx2::lowest(const std::int32_t* values,
                                                                 std::size_t n,
                                                                 std::int32_t start) {
  __m128i low;
  if (n >= 16) {
    // The last eight, then from the front up to them: four vectors a step
    // (four minima in flight), then one.
    __m256i a = load(values + n - 8);
    __m256i b = a, c = a, d = a;
    std::size_t k = 0;
    for (; k + 32 <= n; k += 32) {
      a = _mm256_min_epi32(a, load(values + k));
      b = _mm256_min_epi32(b, load(values + k + 8));
      c = _mm256_min_epi32(c, load(values + k + 16));
      d = _mm256_min_epi32(d, load(values + k + 24));
    }
    for (; k + 8 < n; k += 8) a = _mm256_min_epi32(a, load(values + k));
    low = lowest_lanes(_mm256_min_epi32(_mm256_min_epi32(a, b), _mm256_min_epi32(c, d)));
  } else if (n >= 8) {
    low = lowest_lanes(_mm256_min_epi32(load(values), load(values + n - 8)));
  } else if (n >= 4) {
    low = _mm_min_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values)),
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + n - 4)));
  } else {
    for (std::size_t k = 0; k < n; ++k) start = std::min(start, values[k]);
    return start;
  }
  // `start` in every lane before the lanes are reduced: in the walk, a
  // register that stays put.
  low = _mm_min_epi32(low, _mm_set1_epi32(start));
  low = _mm_min_epi32(low, _mm_shuffle_epi32(low, 0x4E));
  low = _mm_min_epi32(low, _mm_shuffle_epi32(low, 0xB1));
  return _mm_cvtsi128_si32(low);
}

}  // namespace

__attribute__((target("avx2"))) std::int32_t lowest_avx2(const std::int32_t* values, std::size_t n,
                                                         std::int32_t start) {
  return Avx2::lowest(values, n, start);
}

__attribute__((target("avx2"), flatten)) std::size_t walk_avx2(const std::int32_t*& at,
                                                               const std::int32_t* end,
                                                               std::int32_t* out,
                                                               std::size_t most) {
  return walk_lists<Avx2>(at, end, out, most);
}

}  // namespace listmin::detail
