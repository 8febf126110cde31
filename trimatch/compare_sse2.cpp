// trimatch's SSE2 compare: a bucket's keys compared four at once, in
// the hashed paths built here with it inlined. SSE2, part of every x86-64,
// yet chosen like any kernel, so that the portable compare can be forced.
#include <emmintrin.h>

#include "hashed.hpp"
#include "trimatch_kernels.hpp"

namespace trimatch::detail {

namespace {

struct Sse2 {
  // Seven keys, which need not be aligned: 0 to 3, then 3 to 6.
  static unsigned matches(const std::int32_t* keys, std::int32_t key) {
    const __m128i wanted = _mm_set1_epi32(key);
    const auto four = [&](const std::int32_t* at) {
      const __m128i loaded = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      return static_cast<unsigned>(
          _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(loaded, wanted))));
    };
    return four(keys) | four(keys + 3) << 3;
  }
};

}  // namespace

void sse2::fill_hashed(HashTable& table, std::uint32_t* where, std::size_t n) {
  detail::fill_hashed<Sse2>(table, where, n);
}

void sse2::count_hashed(HashTable& table, std::size_t column, const std::int32_t* values,
                        std::size_t n, bool wraps) {
  detail::count_hashed<Sse2>(table, column, values, n, wraps);
}

}  // namespace trimatch::detail
