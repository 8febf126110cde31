// trimatch's AVX2 compare: a bucket's seven keys compared in one
// instruction, in the hashed paths built here with it inlined.
#include <immintrin.h>

#include "hashed.hpp"
#include "trimatch_kernels.hpp"

namespace trimatch::detail {

namespace {

struct Avx2 {
  // `keys` is a bucket's: its seven keys and the first word after them, in
  // the same bucket, are loaded at once, and that word's lane dropped.
  __attribute__((target("avx2"))) static unsigned matches(const std::int32_t* keys,
                                                          std::int32_t key) {
    static_assert(HashTable::width == 7 && sizeof(HashTable::Bucket) >= 8 * sizeof(std::int32_t),
                  "seven keys and a word in one load");
    const __m256i eight = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(keys));
    const __m256i equal = _mm256_cmpeq_epi32(eight, _mm256_set1_epi32(key));
    return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(equal))) & 0x7f;
  }
};

}  // namespace

// Flattened: the generic loops inlined here, where AVX2 may be used, so
// that the compare is inlined in them.
__attribute__((target("avx2"), flatten)) void avx2::fill_hashed(HashTable& table,
                                                                std::uint32_t* where,
                                                                std::size_t n) {
  detail::fill_hashed<Avx2>(table, where, n);
}

__attribute__((target("avx2"), flatten)) void avx2::count_hashed(HashTable& table,
                                                                 std::size_t column,
                                                                 const std::int32_t* values,
                                                                 std::size_t n, bool wraps) {
  detail::count_hashed<Avx2>(table, column, values, n, wraps);
}

}  // namespace trimatch::detail
