// listmin's report on x86: the digits of eight answers at once, each split
// of format_decimal's eight_digits done on lanes of a vector rather than of
// a 64-bit word; only placing each answer's text (its sign, its head of one
// or two digits, its leading zeros dropped) is left a value at a time.
#include <immintrin.h>

#include <cstring>

#include "listmin.hpp"
#include "output.hpp"

namespace listmin::detail {

namespace {

// (x * m) >> shift for the eight 32-bit lanes of x, by way of the 64-bit
// products of the even lanes and of the odd ones.
template <int shift>
__attribute__((target("avx2"))) inline __m256i scaled(__m256i x, std::uint32_t m) {
  const __m256i factor = _mm256_set1_epi32(static_cast<int>(m));
  const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(x, factor), shift);
  const __m256i odd = _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(x, 32), factor), shift);
  return _mm256_or_si256(even, _mm256_slli_epi64(odd, 32));
}

// Four digits a 32-bit lane (each t < 10^4), first digit in its lowest byte,
// as eight_digits splits them: by 100 into 16-bit lanes, by 10 into bytes.
__attribute__((target("avx2"))) inline __m256i four_digits(__m256i t) {
  const __m256i hundreds = _mm256_srli_epi32(_mm256_mullo_epi32(t, _mm256_set1_epi32(10486)), 20);
  const __m256i pairs = _mm256_sub_epi32(
      _mm256_slli_epi32(t, 16), _mm256_mullo_epi32(hundreds, _mm256_set1_epi32((100 << 16) - 1)));
  const __m256i tens = _mm256_srli_epi16(_mm256_mullo_epi16(pairs, _mm256_set1_epi16(103)), 10);
  const __m256i digits = _mm256_sub_epi16(
      _mm256_slli_epi16(pairs, 8), _mm256_mullo_epi16(tens, _mm256_set1_epi16((10 << 8) - 1)));
  return _mm256_add_epi8(digits, _mm256_set1_epi8('0'));
}

}  // namespace

__attribute__((target("avx2"))) char* report_avx2(const std::int32_t* values, std::size_t n,
                                                  char* out) {
  constexpr std::uint64_t zeros = 0x3030303030303030;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    // The magnitudes (INT32_MIN's as 2^31), their heads x / 10^8 and the
    // eight digits of the rest, each value's eight in a 64-bit word that
    // this little-endian machine stores first digit first.
    alignas(32) std::uint32_t magnitudes[8];
    alignas(32) std::uint32_t heads[8];
    alignas(32) std::uint64_t words[8];
    const __m256i x =
        _mm256_abs_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + i)));
    // 2^57 / 10^8 rounded up: the excess, under x / 4 in units of 2^-57,
    // never reaches the whole part. And 2^45 / 10^4 rounded up, exact on
    // any 32-bit lane.
    const __m256i head = scaled<57>(x, 1441151881);
    const __m256i rest =
        _mm256_sub_epi32(x, _mm256_mullo_epi32(head, _mm256_set1_epi32(100000000)));
    const __m256i high = scaled<45>(rest, 0xD1B71759);  // rest / 10^4
    const __m256i low = _mm256_sub_epi32(rest, _mm256_mullo_epi32(high, _mm256_set1_epi32(10000)));
    // Each value's high four digits, then its low four: a 64-bit lane each.
    const __m256i first = four_digits(_mm256_unpacklo_epi32(high, low));   // 0 1 | 4 5
    const __m256i second = four_digits(_mm256_unpackhi_epi32(high, low));  // 2 3 | 6 7
    _mm256_store_si256(reinterpret_cast<__m256i*>(words),
                       _mm256_permute2x128_si256(first, second, 0x20));
    _mm256_store_si256(reinterpret_cast<__m256i*>(words + 4),
                       _mm256_permute2x128_si256(first, second, 0x31));
    _mm256_store_si256(reinterpret_cast<__m256i*>(magnitudes), x);
    _mm256_store_si256(reinterpret_cast<__m256i*>(heads), head);

    for (std::size_t k = 0; k < 8; ++k) {
      const std::uint32_t magnitude = magnitudes[k];
      *out = '-';
      out += static_cast<std::uint32_t>(values[i + k]) >> 31;
      if (magnitude >= 100000000) {  // a head of one digit or two, then all eight
        const bool two = magnitude >= 1000000000;
        std::memcpy(out, filter::detail::digit_pairs.at + std::size_t{2} * heads[k] + !two, 2);
        out += 1 + two;
        std::memcpy(out, words + k, 8);
        out += 8;
      } else {
        // The leading zeros dropped, all but the last digit's (x = 0).
        const std::uint64_t word = words[k];
        const auto lead =
            static_cast<unsigned>(__builtin_ctzll((word ^ zeros) | std::uint64_t{1} << 63)) / 8;
        const std::uint64_t shifted = word >> (8 * lead);
        std::memcpy(out, &shifted, 8);
        out += 8 - lead;
      }
      *out++ = '\n';
    }
  }
  return report_portable(values + i, n - i, out);  // the last few
}

}  // namespace listmin::detail
