// A window of 64 bytes is classified into bit masks (separators, digits,
// signs); token starts and ends are found from them with bit tricks, and the
// whole window is checked at once, so that a token needs no test of its own
// bytes. Each token is then right-aligned in a 16-byte register by one
// shuffle and converted by multiply-adds. The first odd byte ends the window
// early, and the token holding it is left to the portable path.
// Measured here against the portable path alone (bench/micro,
// reader_next_n): 2.6x the tokens a second on values of 1-10 digits, 1.6x
// on 1-3 digits, 1.4x on 9-10 digits; listmin on one list of 10 million
// values of 1-10 digits: 91 to 52 ms, 81 to 51 instructions a number.
#include "simd_tokens.hpp"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

#include <algorithm>

namespace filter::detail {

namespace {

// shuffle[L - 1]: the shuffle that moves a token of L bytes loaded at its
// start to the top of the register, zeros before it.
struct AlignTable {
  alignas(16) unsigned char shuffle[16][16];
  constexpr AlignTable() : shuffle() {
    for (int length = 1; length <= 16; ++length) {
      for (int j = 0; j < 16; ++j) {
        const int from = j - (16 - length);
        shuffle[length - 1][j] = static_cast<unsigned char>(from < 0 ? 0x80 : from);
      }
    }
  }
};
constexpr AlignTable align{};

struct Masks {
  std::uint64_t separators, digits, plus, minus;
};

__attribute__((target("avx2"))) inline std::uint64_t bits(__m256i lo, __m256i hi) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(lo)) |
         std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(hi))} << 32;
}

// x - from, as unsigned bytes, at most span.
__attribute__((target("avx2"))) inline __m256i within(__m256i x, char from, char span) {
  const __m256i t = _mm256_sub_epi8(x, _mm256_set1_epi8(from));
  return _mm256_cmpeq_epi8(_mm256_min_epu8(t, _mm256_set1_epi8(span)), t);
}

__attribute__((target("avx2"))) inline __m256i separator(__m256i x) {
  return _mm256_or_si256(_mm256_cmpeq_epi8(x, _mm256_set1_epi8(' ')), within(x, '\t', 4));
}

__attribute__((target("avx2"))) inline Masks classify(const char* p) {
  const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  const __m256i plus = _mm256_set1_epi8('+');
  const __m256i minus = _mm256_set1_epi8('-');
  return {bits(separator(lo), separator(hi)), bits(within(lo, '0', 9), within(hi, '0', 9)),
          bits(_mm256_cmpeq_epi8(lo, plus), _mm256_cmpeq_epi8(hi, plus)),
          bits(_mm256_cmpeq_epi8(lo, minus), _mm256_cmpeq_epi8(hi, minus))};
}

__attribute__((target("avx2,bmi,bmi2,popcnt"))) std::size_t tokens_avx2(const char*& pos,
                                                                        const char* end,
                                                                        std::int32_t* out,
                                                                        std::size_t max) {
  const char* p = pos;
  std::size_t got = 0;
  while (end - p >= static_cast<std::ptrdiff_t>(simd_window) && got < max) {
    const Masks m = classify(p);
    const std::uint64_t tokens = ~m.separators;
    if (tokens == 0) {  // separators only
      p += simd_window;
      continue;
    }
    // p follows a separator (or is the start of input), so bit 0 may start a
    // token; a token ending at bit 63 has no separator in the window yet.
    std::uint64_t starts = tokens & ((m.separators << 1) | 1);
    std::uint64_t ends = tokens & (m.separators >> 1);
    const std::uint64_t signs = m.plus | m.minus;
    // Runs of seventeen bytes or more: leading zeros, or out of range.
    std::uint64_t run = tokens & (tokens >> 1);
    run &= run >> 2;
    run &= run >> 4;
    run &= run >> 8;
    run &= run >> 1;
    // Bytes that may not be where they are: anything but a digit or sign, a
    // sign that does not start a token or is not followed by a digit, and
    // the bytes of a long run.
    const std::uint64_t odd =
        (tokens & ~m.digits & ~signs) | (signs & ~starts) | (signs & ~(m.digits >> 1)) | run;
    // Only the tokens ending before the first odd byte (all of whose bytes
    // come before it) are taken.
    ends &= (odd & (0 - odd)) - 1;
    const auto complete = static_cast<std::size_t>(__builtin_popcountll(ends));
    const std::size_t take = std::min(complete, max - got);
    bool stop = odd != 0 || take < complete;
    const char* next = p;
    for (std::size_t i = 0; i < take; ++i) {
      const auto first = static_cast<std::size_t>(__builtin_ctzll(starts));
      const auto last = static_cast<std::size_t>(__builtin_ctzll(ends));
      starts &= starts - 1;
      ends &= ends - 1;
      // One to sixteen bytes: the long runs are odd.
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + first));  // in the padding
      v = _mm_shuffle_epi8(
          v, _mm_load_si128(reinterpret_cast<const __m128i*>(align.shuffle[last - first])));
      v = _mm_subs_epu8(v, _mm_set1_epi8('0'));           // a sign, and the zeros before, become 0
      v = _mm_maddubs_epi16(v, _mm_set1_epi16(0x010a));   // pairs of digits
      v = _mm_madd_epi16(v, _mm_set1_epi32(0x00010064));  // groups of four
      v = _mm_packus_epi32(v, v);                         //
      v = _mm_madd_epi16(v, _mm_set1_epi32(0x00012710));  // groups of eight
      v = _mm_add_epi64(_mm_mul_epu32(v, _mm_set1_epi64x(100000000)), _mm_srli_epi64(v, 32));
      const std::int64_t magnitude = _mm_cvtsi128_si64(v);
      const std::int64_t value = (m.minus >> first) & 1 ? -magnitude : magnitude;
      if (value != static_cast<std::int32_t>(value)) {
        stop = true;
        break;
      }
      out[got++] = static_cast<std::int32_t>(value);
      next = p + last + 2;
    }
    if (next == p) break;  // nothing taken: the next token is the portable path's
    p = next;
    if (stop) break;
  }
  pos = p;
  return got;
}

}  // namespace

TokenBlock simd_token_block() {
  static const TokenBlock chosen = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                   __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt")
               ? tokens_avx2
               : nullptr;
  }();
  return chosen;
}

}  // namespace filter::detail

#else

namespace filter::detail {
TokenBlock simd_token_block() { return nullptr; }
}  // namespace filter::detail

#endif
