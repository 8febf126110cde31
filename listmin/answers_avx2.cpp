// listmin's AVX2 kernels: the minimum, the walk built on it, the report.
//
// The minimum takes eight values an instruction, where SSE2, which has no
// 32-bit minimum, must build one from a compare and masks. The last
// vector may overlap the ones before it, as the minimum does not mind a
// value seen twice: no scalar tail, and a short list is two loads. The
// walk over cases converted ahead is built here too, with this minimum
// inlined in it.
#include <immintrin.h>

#include <algorithm>

#include "answer_text.hpp"
#include "listmin.hpp"
#include "listmin_kernels.hpp"
#include "report/decimal.hpp"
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

  // The minimum's primitives (lowest_of): eight lanes, reduced in four.
  static constexpr std::size_t width = 8;
  using Lanes = __m256i;
  __attribute__((target("avx2"))) static void first(const std::int32_t* at, Lanes& into) {
    into = load(at);
  }
  __attribute__((target("avx2"))) static void take(Lanes& into, const std::int32_t* at) {
    into = _mm256_min_epi32(into, load(at));
  }
  __attribute__((target("avx2"))) static void join(Lanes& into, const Lanes& other) {
    into = _mm256_min_epi32(into, other);
  }
  __attribute__((target("avx2"))) static std::int32_t reduce(const Lanes& all, std::int32_t start) {
    return reduce_four(lowest_lanes(all), start);
  }
  __attribute__((target("avx2"))) static std::int32_t short_least(const std::int32_t* values,
                                                                  std::size_t n,
                                                                  std::int32_t start) {
    if (n >= 8) return reduce(_mm256_min_epi32(load(values), load(values + n - 8)), start);
    return reduce_four(
        _mm_min_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values)),
                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + n - 4))),
        start);
  }
  // `start` in every lane before the lanes are reduced: in the walk, a
  // register that stays put.
  __attribute__((target("avx2"))) static std::int32_t reduce_four(__m128i low, std::int32_t start) {
    low = _mm_min_epi32(low, _mm_set1_epi32(start));
    low = _mm_min_epi32(low, _mm_shuffle_epi32(low, 0x4E));
    low = _mm_min_epi32(low, _mm_shuffle_epi32(low, 0xB1));
    return _mm_cvtsi128_si32(low);
  }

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
  return lowest_of<Avx2>(values, n, start);
}

}  // namespace

__attribute__((target("avx2"))) std::int32_t avx2::lowest(const std::int32_t* values, std::size_t n,
                                                          std::int32_t start) {
  return Avx2::lowest(values, n, start);
}

__attribute__((target("avx2"), flatten)) std::size_t avx2::walk(const std::int32_t*& at,
                                                                const std::int32_t* end,
                                                                std::int32_t* out,
                                                                std::size_t most) {
  return walk_lists<Avx2>(at, end, out, most);
}

// The report: eight answers at once, with no branch on any
// answer. Each answer's ten digits (leading zeros and all), the byte that
// ends it (after_answer) and a minus sign are laid in a 16-byte lane, and its count of digits is
// found by comparing it with the powers of ten. One shuffle an answer then lays its text from the
// lane, with a row chosen by that count and its sign: the sign if any, the digits from the first
// that is not a leading zero, the end (answer_text.hpp).

namespace {

// A constant the compiler must keep as it is: it would otherwise turn some
// multiplies by one into several shifts and adds.
template <class Vector>
__attribute__((target("avx2"))) inline Vector opaque(Vector v) {
  asm("" : "+x"(v));
  return v;
}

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
  const __m256i digits =
      _mm256_sub_epi16(_mm256_slli_epi16(pairs, 8),
                       _mm256_mullo_epi16(tens, opaque(_mm256_set1_epi16((10 << 8) - 1))));
  return _mm256_add_epi8(digits, _mm256_set1_epi8('0'));
}

// 10^i - 1 for i = 1 to 9, in every lane: compared from memory, where the
// compiler would build each in a register from an immediate, three
// instructions each.
struct Nines {
  alignas(32) std::int32_t lanes[9][8];
  constexpr Nines() : lanes() {
    std::int32_t power = 10;
    for (auto& row : lanes) {
      for (auto& lane : row) lane = power - 1;
      if (power < 1000000000) power *= 10;
    }
  }
};
constexpr Nines nines{};

// The digits of each 32-bit lane (1 for zero): one more for each power of
// ten from 10 to 10^9 it reaches.
__attribute__((target("avx2"))) inline __m256i digit_counts(__m256i x) {
  // 2^31, INT32_MIN's magnitude, has as many as INT32_MAX, and compares as
  // a signed value would not.
  const __m256i below = _mm256_min_epu32(x, _mm256_set1_epi32(INT32_MAX));
  __m256i count = _mm256_set1_epi32(1);
  const Nines* table = &nines;
  asm("" : "+r"(table));  // not read at compile time, to be read as operands
  for (const auto& nine : table->lanes) {
    count = _mm256_sub_epi32(
        count,
        _mm256_cmpgt_epi32(below, _mm256_load_si256(reinterpret_cast<const __m256i*>(nine))));
  }
  return count;
}

// Lays the text in `lane` by the row `row` bytes into text_rows: all 16
// bytes, of which the first `length` are the text.
__attribute__((target("avx2"))) inline char* place(__m128i lane, std::uint32_t row,
                                                   std::uint32_t length, char* out) {
  const auto* const rows = reinterpret_cast<const char*>(text_rows.rows);
  const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(rows + row));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(lane, shuffle));
  return out + length;
}

}  // namespace

__attribute__((target("avx2"))) char* avx2::report(const std::int32_t* values, std::size_t n,
                                                   char* out) {
  std::size_t i = 0;
  // Each answer's store reaches 16 bytes from its start, past the 12 it may
  // take: at least one answer is left after the last eight, for the bytes
  // of its own.
  for (; i + 8 < n; i += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + i));
    // The magnitudes (INT32_MIN's as 2^31), their heads x / 10^8 and the
    // eight digits of the rest, each value's eight in a 64-bit word, first
    // digit lowest.
    const __m256i x = _mm256_abs_epi32(v);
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
    // The head's two digits (head <= 21: head * 103 >> 10 is head / 10),
    // the answer's end and the sign, in 32 bits a value.
    const __m256i tens = _mm256_srli_epi32(_mm256_mullo_epi16(head, _mm256_set1_epi32(103)), 10);
    const __m256i units =
        _mm256_sub_epi32(head, _mm256_mullo_epi16(tens, opaque(_mm256_set1_epi32(10))));
    const __m256i tail =
        _mm256_add_epi32(_mm256_or_si256(tens, _mm256_slli_epi32(units, 8)),
                         _mm256_set1_epi32('0' | '0' << 8 | after_answer << 16 | '-' << 24));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i tails_first = _mm256_unpacklo_epi32(tail, zero);   // 0 1 | 4 5
    const __m256i tails_second = _mm256_unpackhi_epi32(tail, zero);  // 2 3 | 6 7
    // The lanes of the values 0 | 4, 1 | 5, 2 | 6 and 3 | 7.
    const __m256i lanes[4] = {
        _mm256_unpacklo_epi64(first, tails_first), _mm256_unpackhi_epi64(first, tails_first),
        _mm256_unpacklo_epi64(second, tails_second), _mm256_unpackhi_epi64(second, tails_second)};
    // Each value's row, and its text's length: digits, sign and end.
    const __m256i digits = digit_counts(x);
    const __m256i minus = _mm256_srai_epi32(v, 31);
    alignas(32) std::uint32_t rows[8];
    alignas(32) std::uint32_t lengths[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(rows),
                       _mm256_add_epi32(_mm256_slli_epi32(digits, 4),
                                        _mm256_and_si256(minus, _mm256_set1_epi32(16 * 16))));
    _mm256_store_si256(reinterpret_cast<__m256i*>(lengths),
                       _mm256_sub_epi32(_mm256_add_epi32(digits, _mm256_set1_epi32(1)), minus));
    for (int k = 0; k < 4; ++k) {
      out = place(_mm256_castsi256_si128(lanes[k]), rows[k], lengths[k], out);
    }
    for (int k = 0; k < 4; ++k) {
      out = place(_mm256_extracti128_si256(lanes[k], 1), rows[4 + k], lengths[4 + k], out);
    }
  }
  return filter::detail::lay_each(values + i, n - i, after_answer, out);  // the last few
}

}  // namespace listmin::detail
