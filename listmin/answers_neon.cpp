// listmin's NEON kernels: the minimum, the walk built on it, the report.
//
// The minimum takes four values an instruction, its last vectors
// overlapping the ones before as the AVX2 kernel's do, and reduces them
// with one minimum across the lanes. The walk's eight lists are reduced
// together by pairwise minima, which NEON has: three steps of them for
// eight lists.
#include <arm_neon.h>

#include <algorithm>

#include "answer_text.hpp"
#include "listmin.hpp"
#include "listmin_kernels.hpp"
#include "report/decimal.hpp"
#include "walk.hpp"

namespace listmin::detail {

namespace {

inline int32x4_t load(const std::int32_t* at) { return vld1q_s32(at); }

// Eight values from `at`, as four lanes whose least is theirs.
inline int32x4_t eight(const std::int32_t* at) {
  const int32x4x2_t both = vld1q_s32_x2(at);
  return vminq_s32(both.val[0], both.val[1]);
}

// Its own function as well as inlined in the walk: a struct, as the walk
// takes its kernel as a type.
struct Neon {
  static std::int32_t lowest(const std::int32_t* values, std::size_t n, std::int32_t start);

  // The minimum's primitives (lowest_of): four lanes, reduced by one
  // minimum across them.
  static constexpr std::size_t width = 4;
  using Lanes = int32x4_t;
  static void first(const std::int32_t* at, Lanes& into) { into = load(at); }
  static void take(Lanes& into, const std::int32_t* at) { into = vminq_s32(into, load(at)); }
  static void join(Lanes& into, const Lanes& other) { into = vminq_s32(into, other); }
  static std::int32_t reduce(const Lanes& all, std::int32_t start) {
    return std::min(start, vminvq_s32(all));
  }
  static std::int32_t short_least(const std::int32_t* values, std::size_t n, std::int32_t start) {
    if (n >= 8) return reduce(vminq_s32(eight(values), eight(values + n - 8)), start);
    return reduce(vminq_s32(load(values), load(values + n - 4)), start);
  }

  // A list of 8 to 16 values as four lanes whose least is its minimum.
  using Part = int32x4_t;
  static void part(const std::int32_t* values, std::size_t n, Part& into) {
    into = vminq_s32(eight(values), eight(values + n - 8));
  }

  // No list: lanes that leave a minimum as it is.
  static void none(Part& into) { into = vdupq_n_s32(ceiling); }

  // Eight lists' lanes reduced together: each pairwise minimum halves the
  // lanes of two lists into one register, so two steps leave four lists'
  // minima in one.
  static void finish(const Part* parts, std::int32_t* out) {
    const int32x4_t ceilings = vdupq_n_s32(ceiling);
    for (std::size_t half = 0; half < 2; ++half) {
      const Part* const four = parts + 4 * half;
      const int32x4_t low = vpminq_s32(vpminq_s32(four[0], four[1]), vpminq_s32(four[2], four[3]));
      vst1q_s32(out + 4 * half, vminq_s32(low, ceilings));
    }
  }
};

inline std::int32_t Neon::lowest(const std::int32_t* values, std::size_t n, std::int32_t start) {
  return lowest_of<Neon>(values, n, start);
}

}  // namespace

std::int32_t neon::lowest(const std::int32_t* values, std::size_t n, std::int32_t start) {
  return Neon::lowest(values, n, start);
}

__attribute__((flatten)) std::size_t neon::walk(const std::int32_t*& at, const std::int32_t* end,
                                                std::int32_t* out, std::size_t most) {
  return walk_lists<Neon>(at, end, out, most);
}

// The report: four answers at once, as the AVX2 kernel lays eight, with no
// branch on any answer. Each answer's ten digits, its end and a minus sign
// are laid in a 16-byte lane (answer_text.hpp), its count of digits found
// by comparing it with the powers of ten, and one tbl an answer lays its
// text from the lane by the row of that count and its sign.

namespace {

// (x * m) >> shift for the four 32-bit lanes of x (shift >= 32), from the
// high halves of the 64-bit products.
template <int shift>
inline uint32x4_t scaled(uint32x4_t x, std::uint32_t m) {
  const uint32x4_t high = vuzp2q_u32(vreinterpretq_u32_u64(vmull_n_u32(vget_low_u32(x), m)),
                                     vreinterpretq_u32_u64(vmull_high_n_u32(x, m)));
  return vshrq_n_u32(high, shift - 32);
}

// Four digits a 32-bit lane (each t < 10^4), first digit in its lowest
// byte: by 100 into 16-bit lanes, by 10 into bytes.
inline uint8x16_t four_digits(uint32x4_t t) {
  const uint32x4_t hundreds = vshrq_n_u32(vmulq_n_u32(t, 10486), 20);
  const uint16x8_t pairs =
      vreinterpretq_u16_u32(vmlsq_n_u32(vshlq_n_u32(t, 16), hundreds, (100 << 16) - 1));
  const uint16x8_t tens = vshrq_n_u16(vmulq_n_u16(pairs, 103), 10);
  const uint16x8_t digits = vmlsq_n_u16(vshlq_n_u16(pairs, 8), tens, (10 << 8) - 1);
  return vaddq_u8(vreinterpretq_u8_u16(digits), vdupq_n_u8('0'));
}

// The digits of each 32-bit lane (1 for zero): one more for each power of
// ten from 10 to 10^9 it reaches.
inline uint32x4_t digit_counts(uint32x4_t x) {
  uint32x4_t count = vdupq_n_u32(1);
  for (std::uint32_t nine = 9;; nine = nine * 10 + 9) {
    count = vsubq_u32(count, vcgtq_u32(x, vdupq_n_u32(nine)));
    if (nine == 99999999) break;
  }
  return vsubq_u32(count, vcgtq_u32(x, vdupq_n_u32(999999999)));
}

// Lays the text in `lane` by the row `row` bytes into text_rows: all 16
// bytes, of which the first `length` are the text.
inline char* place(uint8x16_t lane, std::uint32_t row, std::uint32_t length, char* out) {
  const auto* const rows = reinterpret_cast<const std::uint8_t*>(text_rows.rows);
  vst1q_u8(reinterpret_cast<std::uint8_t*>(out), vqtbl1q_u8(lane, vld1q_u8(rows + row)));
  return out + length;
}

}  // namespace

char* neon::report(const std::int32_t* values, std::size_t n, char* out) {
  std::size_t i = 0;
  // Each answer's store reaches 16 bytes from its start, past the 12 it may
  // take: at least one answer is left after the last four.
  for (; i + 4 < n; i += 4) {
    const int32x4_t v = vld1q_s32(values + i);
    // The magnitudes (INT32_MIN's as 2^31), their heads x / 10^8 and the
    // rest's two halves of four digits, as the AVX2 kernel splits them.
    const uint32x4_t x = vreinterpretq_u32_s32(vabsq_s32(v));
    const uint32x4_t head = scaled<57>(x, 1441151881);
    const uint32x4_t rest = vmlsq_n_u32(x, head, 100000000);
    const uint32x4_t high = scaled<45>(rest, 0xD1B71759);
    const uint32x4_t low = vmlsq_n_u32(rest, high, 10000);
    // Each value's eight digits in a 64-bit lane: values 0 and 1, 2 and 3.
    const uint64x2_t first = vreinterpretq_u64_u8(four_digits(vzip1q_u32(high, low)));
    const uint64x2_t second = vreinterpretq_u64_u8(four_digits(vzip2q_u32(high, low)));
    // The head's two digits (head <= 21: head * 103 >> 10 is head / 10),
    // the answer's end and the sign, in 32 bits a value.
    const uint32x4_t tens = vshrq_n_u32(vmulq_n_u32(head, 103), 10);
    const uint32x4_t units = vmlsq_n_u32(head, tens, 10);
    const uint32x4_t tail = vaddq_u32(vsliq_n_u32(tens, units, 8),
                                      vdupq_n_u32('0' | '0' << 8 | after_answer << 16 | '-' << 24));
    // Each tail twice, so that a 64-bit half holds one value's.
    const uint64x2_t tails_first = vreinterpretq_u64_u32(vzip1q_u32(tail, tail));
    const uint64x2_t tails_second = vreinterpretq_u64_u32(vzip2q_u32(tail, tail));
    const uint8x16_t lanes[4] = {vreinterpretq_u8_u64(vzip1q_u64(first, tails_first)),
                                 vreinterpretq_u8_u64(vzip2q_u64(first, tails_first)),
                                 vreinterpretq_u8_u64(vzip1q_u64(second, tails_second)),
                                 vreinterpretq_u8_u64(vzip2q_u64(second, tails_second))};
    // Each value's row, and its text's length: digits, sign and end.
    const uint32x4_t digits = digit_counts(x);
    const uint32x4_t minus = vreinterpretq_u32_s32(vshrq_n_s32(v, 31));
    const uint32x4_t rows =
        vaddq_u32(vshlq_n_u32(digits, 4), vandq_u32(minus, vdupq_n_u32(16 * 16)));
    const uint32x4_t lengths = vsubq_u32(vaddq_u32(digits, vdupq_n_u32(1)), minus);
    out = place(lanes[0], vgetq_lane_u32(rows, 0), vgetq_lane_u32(lengths, 0), out);
    out = place(lanes[1], vgetq_lane_u32(rows, 1), vgetq_lane_u32(lengths, 1), out);
    out = place(lanes[2], vgetq_lane_u32(rows, 2), vgetq_lane_u32(lengths, 2), out);
    out = place(lanes[3], vgetq_lane_u32(rows, 3), vgetq_lane_u32(lengths, 3), out);
  }
  return filter::detail::lay_each(values + i, n - i, after_answer, out);  // the last few
}

}  // namespace listmin::detail
