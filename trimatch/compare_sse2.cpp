// trimatch's SSE2 compare: a bucket's first four keys compared at once, in
// the hashed paths built here with it inlined. SSE2, part of every x86-64,
// yet chosen like any kernel, so that the portable compare can be forced.
#include <emmintrin.h>

#include "hashed.hpp"

namespace trimatch::detail {

namespace {

struct Sse2 {
  // Five keys, which need not be aligned.
  static unsigned matches(const std::int32_t* keys, std::int32_t key) {
    const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keys));
    const auto low = static_cast<unsigned>(
        _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(four, _mm_set1_epi32(key)))));
    return low | unsigned{keys[4] == key} << 4;
  }
};

}  // namespace

void fill_hashed_sse2(HashTable& table, std::uint32_t* where, std::size_t n) {
  fill_hashed<Sse2>(table, where, n);
}

void count_hashed_sse2(HashTable& table, std::size_t column, const std::int32_t* values,
                       std::size_t n) {
  count_hashed<Sse2>(table, column, values, n);
}

}  // namespace trimatch::detail
