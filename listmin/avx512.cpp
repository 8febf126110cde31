// listmin's AVX-512 kernels: the minimum, and the walk built on it.
//
// Sixteen values an instruction, the AVX2 minimum's shape at twice its
// width; a short list is one load whose lanes past the list are masked off,
// where faults are suppressed too, so no list is read past its end.
// GCC 12's AVX-512 intrinsics start some results from a register left
// undefined on purpose (`__Y = __Y`), which its own warnings then flag.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#include <algorithm>

#include "listmin.hpp"
#include "walk.hpp"

namespace listmin::detail {

namespace {

#define LISTMIN_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,bmi,bmi2,popcnt")))

LISTMIN_AVX512 inline __m512i load(const std::int32_t* at) { return _mm512_loadu_si512(at); }

// The first n values (n <= 16), `fill` in the lanes past them.
LISTMIN_AVX512 inline __m512i load_first(const std::int32_t* at, std::size_t n, std::int32_t fill) {
  const auto lanes = static_cast<__mmask16>(_bzhi_u32(0xFFFF, static_cast<unsigned>(n)));
  return _mm512_mask_loadu_epi32(_mm512_set1_epi32(fill), lanes, at);
}

struct Avx512 {
  LISTMIN_AVX512 static std::int32_t lowest(const std::int32_t* values, std::size_t n,
                                            std::int32_t start) {
    __m512i low;
    if (n > 16) {
      // The last sixteen, then from the front up to them: four vectors a
      // step, then one.
      __m512i a = load(values + n - 16);
      __m512i b = a, c = a, d = a;
      std::size_t k = 0;
      for (; k + 64 <= n; k += 64) {
        a = _mm512_min_epi32(a, load(values + k));
        b = _mm512_min_epi32(b, load(values + k + 16));
        c = _mm512_min_epi32(c, load(values + k + 32));
        d = _mm512_min_epi32(d, load(values + k + 48));
      }
      for (; k + 16 < n; k += 16) a = _mm512_min_epi32(a, load(values + k));
      low = _mm512_min_epi32(_mm512_min_epi32(a, b), _mm512_min_epi32(c, d));
    } else {
      low = load_first(values, n, start);
    }
    return std::min(start, _mm512_reduce_min_epi32(low));
  }

  // A list of 8 to 16 values as sixteen lanes whose least is its minimum.
  using Part = __m512i;
  LISTMIN_AVX512 static void part(const std::int32_t* values, std::size_t n, Part& into) {
    into = load_first(values, n, ceiling);
  }

  LISTMIN_AVX512 static void none(Part& into) { into = _mm512_set1_epi32(ceiling); }

  // Eight lists' lanes reduced together: halves first, then the transpose
  // whose every step takes the least of the two lanes it brings together.
  LISTMIN_AVX512 static void finish(const Part* parts, std::int32_t* out) {
    __m512i pairs[4];
    for (std::size_t i = 0; i < 4; ++i) {
      const __m512i a = parts[2 * i];
      const __m512i b = parts[2 * i + 1];
      pairs[i] = _mm512_min_epi32(_mm512_unpacklo_epi32(a, b), _mm512_unpackhi_epi32(a, b));
    }
    __m512i fours[2];
    for (std::size_t i = 0; i < 2; ++i) {
      const __m512i a = pairs[2 * i];
      const __m512i b = pairs[2 * i + 1];
      fours[i] = _mm512_min_epi32(_mm512_unpacklo_epi64(a, b), _mm512_unpackhi_epi64(a, b));
    }
    // Lists 0 to 3 in each 128-bit lane of fours[0], lists 4 to 7 of fours[1].
    const __m512i halves = _mm512_min_epi32(_mm512_shuffle_i32x4(fours[0], fours[1], 0x44),
                                            _mm512_shuffle_i32x4(fours[0], fours[1], 0xEE));
    const __m512i low = _mm512_min_epi32(halves, _mm512_shuffle_i32x4(halves, halves, 0xB1));
    // Lists 0 to 7 in the low 256 bits: the lanes 0 and 2.
    const __m256i eight = _mm512_castsi512_si256(_mm512_shuffle_i32x4(low, low, 0x08));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_min_epi32(eight, _mm256_set1_epi32(ceiling)));
  }
};

}  // namespace

LISTMIN_AVX512 std::int32_t lowest_avx512(const std::int32_t* values, std::size_t n,
                                          std::int32_t start) {
  return Avx512::lowest(values, n, start);
}

__attribute__((target("avx512f,avx512bw,avx512vl,bmi,bmi2,popcnt"), flatten)) std::size_t
walk_avx512(const std::int32_t*& at, const std::int32_t* end, std::int32_t* out, std::size_t most) {
  return walk_lists<Avx512>(at, end, out, most);
}

#undef LISTMIN_AVX512

}  // namespace listmin::detail
