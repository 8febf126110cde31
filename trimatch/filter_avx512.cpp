// trimatch's AVX-512 bitmap filter: sixteen values' words gathered at once,
// their bits tested into a mask, the values that pass compressed together.
#include <immintrin.h>

#include <cstdint>

#include "indexed.hpp"
#include "prefetch.hpp"
#include "trimatch_kernels.hpp"

// GCC 12 takes the undefined vector its AVX-512 intrinsics start from for
// a variable used uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace trimatch::detail {

namespace {

template <bool fetch>
__attribute__((target("avx512f,avx2,popcnt"))) std::size_t keep_sixteens(
    const std::uint32_t* values, std::size_t n, std::uint32_t base, std::uint32_t span,
    const std::uint64_t* live, std::uint32_t* kept, std::size_t& k) {
  // The bitmap read as 32-bit words, as the AVX2 filter reads it.
  const auto* words = reinterpret_cast<const int*>(live);
  const __m512i from = _mm512_set1_epi32(static_cast<int>(base));
  const __m512i last = _mm512_set1_epi32(static_cast<int>(span));
  const __m512i low_bits = _mm512_set1_epi32(31);
  const __m512i one = _mm512_set1_epi32(1);
  std::size_t m = 0;
  for (; k + 16 <= n; k += 16) {
    if (fetch && k + fetch_far + 16 <= n) {
      const __m512i d = _mm512_sub_epi32(_mm512_loadu_si512(values + k + fetch_far), from);
      alignas(64) std::uint32_t ahead[16];
      _mm512_store_si512(ahead, _mm512_srli_epi32(_mm512_min_epu32(d, last), 5));
      for (const std::uint32_t w : ahead) prefetch(words + w);
    }
    const __m512i sixteen = _mm512_loadu_si512(values + k);
    const __m512i d = _mm512_sub_epi32(sixteen, from);
    const __mmask16 in_range = _mm512_cmple_epu32_mask(d, last);
    const __m512i word = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), in_range,
                                                     _mm512_srli_epi32(d, 5), words, 4);
    const __mmask16 keep = _mm512_mask_test_epi32_mask(
        in_range, _mm512_srlv_epi32(word, _mm512_and_si512(d, low_bits)), one);
    // Compressed in a register and stored whole at kept + m, m <= k, as
    // the AVX2 filter stores: a compressing store is slow on some cores.
    _mm512_storeu_si512(kept + m, _mm512_maskz_compress_epi32(keep, sixteen));
    m += static_cast<std::size_t>(_mm_popcnt_u32(keep));
  }
  return m;
}

}  // namespace

__attribute__((target("avx512f,avx2,popcnt"))) std::size_t avx512::keep_live(
    const std::uint32_t* values, std::size_t n, std::uint32_t base, std::uint32_t span,
    const std::uint64_t* live, std::uint32_t* kept) {
  std::size_t k = 0;
  const std::size_t m = span / 8 > fetched_bitmap
                            ? keep_sixteens<true>(values, n, base, span, live, kept, k)
                            : keep_sixteens<false>(values, n, base, span, live, kept, k);
  return m + avx2::keep_live(values + k, n - k, base, span, live, kept + m);
}

}  // namespace trimatch::detail
