// The newline count's AVX2 kernel: 256 bytes a step.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "tokens/token_kernels.hpp"

namespace filter::detail {

namespace {

// Exactly the features this count's table line names.
#define FILTER_AVX2 __attribute__((target("avx2")))

FILTER_AVX2 inline __m256i newlines_at(const char* q) {
  return _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(q)),
                           _mm256_set1_epi8('\n'));
}

// -1 in each byte for a newline in the 64 bytes at q, -2 for two.
FILTER_AVX2 inline __m256i newline_pair(const char* q) {
  return _mm256_add_epi8(newlines_at(q), newlines_at(q + 32));
}

}  // namespace

// Newlines 256 bytes a step, in byte-wide counts of up to 248 each (31 steps
// of at most eight a byte): one horizontal sum every 31 steps.
FILTER_AVX2 std::uint64_t avx2::newlines(const char* first, const char* last) {
  const __m256i zero = _mm256_setzero_si256();
  std::uint64_t total = 0;
  while (last - first >= 256) {
    const auto whole = static_cast<std::size_t>(last - first) / 256;
    const std::size_t steps = whole < 31 ? whole : 31;
    __m256i counts = zero;
    for (const char* const stop = first + 256 * steps; first != stop; first += 256) {
      const __m256i half = _mm256_add_epi8(newline_pair(first), newline_pair(first + 64));
      const __m256i other = _mm256_add_epi8(newline_pair(first + 128), newline_pair(first + 192));
      counts = _mm256_sub_epi8(counts, _mm256_add_epi8(half, other));
    }
    const __m256i sums = _mm256_sad_epu8(counts, zero);
    const __m128i both =
        _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    total += static_cast<std::uint64_t>(_mm_cvtsi128_si64(both)) +
             static_cast<std::uint64_t>(_mm_extract_epi64(both, 1));
  }
  for (; first != last; ++first) total += *first == '\n';
  return total;
}

#undef FILTER_AVX2

}  // namespace filter::detail
