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
