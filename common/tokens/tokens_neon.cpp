// The token reader's NEON kernel: the tokens of windows of 64 bytes.
//
// The algorithm is token_windows.hpp's; here are its NEON primitives. A
// window's 64 bytes are one four-register load, classified by a lookup of
// each byte in a table of the bytes up to its class's last (tbl of up to
// four registers), and turned into masks a bit a byte by weighting each
// byte with its bit and adding neighbours pairwise, as NEON has no
// movemask. Each token is moved by one tbl to the top of a 16-byte
// register, and four are converted together by widening multiplies and
// pairwise adds.
#include <arm_acle.h>
#include <arm_neon.h>

#include "tokens/token_kernels.hpp"
#include "tokens/token_masks.hpp"

namespace filter::detail {

namespace {

// Advanced SIMD is part of every arm64 target: no attribute to add.
#define FILTER_NEON

// A byte class as a table of the bytes below `size`, 0xff for each one in
// it: tbl of up to four registers looks a byte up directly, the result its
// compare, and gives 0 for any byte past the table. Three lookups classify
// 16 bytes, where the AVX2 kernel's tables by the low four bits take an and,
// three lookups and three compares.
template <std::size_t size>
struct ClassTable {
  alignas(16) unsigned char is[size];
};

template <std::size_t size>
constexpr ClassTable<size> class_table(bool (*in)(unsigned char)) {
  ClassTable<size> table{};
  for (std::size_t c = 0; c < size; ++c) {
    table.is[c] = in(static_cast<unsigned char>(c)) ? 0xff : 0;
  }
  return table;
}

// Whether no byte from `size` on is in the class.
constexpr bool none_from(std::size_t size, bool (*in)(unsigned char)) {
  for (std::size_t c = size; c < 256; ++c) {
    if (in(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

constexpr ClassTable<48> separator_table = class_table<48>(is_separator);
constexpr ClassTable<64> digit_table = class_table<64>(is_digit);
constexpr ClassTable<48> sign_table = class_table<48>(is_sign);
static_assert(none_from(48, is_separator) && none_from(64, is_digit) && none_from(48, is_sign),
              "a byte class reaches past its table");

// Each byte of x (0 or 0xff) as its bit of eight, byte i of each eight
// keeping bit i, the bits of each 16 bytes of x added pairwise twice: four
// bytes of a 64-byte window's mask, at 4 * i for x = xs[i].
FILTER_NEON inline uint8x16_t quarters(const uint8x16x4_t& xs) {
  const uint8x16_t weights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t low = vpaddq_u8(vandq_u8(xs.val[0], weights), vandq_u8(xs.val[1], weights));
  const uint8x16_t high = vpaddq_u8(vandq_u8(xs.val[2], weights), vandq_u8(xs.val[3], weights));
  return vpaddq_u8(low, high);
}

struct Lookups {
  uint8x16x3_t separators;
  uint8x16x4_t digits;
  uint8x16x3_t signs;

  FILTER_NEON Lookups()
      : separators(vld1q_u8_x3(separator_table.is)),
        digits(vld1q_u8_x4(digit_table.is)),
        signs(vld1q_u8_x3(sign_table.is)) {}
};

FILTER_NEON inline Masks classify(const char* p, const Lookups& lookups = Lookups()) {
  const uint8x16x4_t x = vld1q_u8_x4(reinterpret_cast<const std::uint8_t*>(p));
  uint8x16x4_t separators, digits, signs;
  for (int i = 0; i < 4; ++i) {
    separators.val[i] = vqtbl3q_u8(lookups.separators, x.val[i]);
    digits.val[i] = vqtbl4q_u8(lookups.digits, x.val[i]);
    signs.val[i] = vqtbl3q_u8(lookups.signs, x.val[i]);
  }
  // The last pairwise add takes two masks at once.
  const uint64x2_t both = vreinterpretq_u64_u8(vpaddq_u8(quarters(separators), quarters(digits)));
  const uint8x16_t sign_quarters = quarters(signs);
  const uint64x2_t alone = vreinterpretq_u64_u8(vpaddq_u8(sign_quarters, sign_quarters));
  return {vgetq_lane_u64(both, 0), vgetq_lane_u64(both, 1), vgetq_lane_u64(alone, 0)};
}

using Lane = uint8x16_t;
// Four tokens' values biased by their signs, or-ed two by two.
using Biased = uint64x2_t;

// The token at `first`, `d` bytes after the end of the one before, as
// `minus_d` = -d.
FILTER_NEON inline Lane lane(const char* first, std::int64_t minus_d) {
  // The load may reach into the padding after the window.
  const auto* const rows = reinterpret_cast<const std::uint8_t*>(&align);
  return vqtbl1q_u8(vld1q_u8(reinterpret_cast<const std::uint8_t*>(first)),
                    vld1q_u8(rows + 16 * (farthest + minus_d)));
}

// Two tokens' digits to groups of four, 16 bits each, the first token's in
// the low half: a sign, the zeros before a token and byte 0 become zeros.
FILTER_NEON inline uint16x8_t fours(Lane a, Lane b) {
  const uint8x16_t zero_char = {0xff, '0', '0', '0', '0', '0', '0', '0',
                                '0',  '0', '0', '0', '0', '0', '0', '0'};
  const uint8x16_t tens = {10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1};
  // Pairs of digits, at most 99: a byte each, a's eight then b's.
  const uint8x16_t pairs =
      vpaddq_u8(vmulq_u8(vqsubq_u8(a, zero_char), tens), vmulq_u8(vqsubq_u8(b, zero_char), tens));
  const uint8x16_t hundreds = {100, 1, 100, 1, 100, 1, 100, 1, 100, 1, 100, 1, 100, 1, 100, 1};
  return vpaddq_u16(vmull_u8(vget_low_u8(pairs), vget_low_u8(hundreds)),
                    vmull_high_u8(pairs, hundreds));
}

// Two tokens' groups of four to their first and last eight digits, 32 bits
// each: a's first, a's last, b's first, b's last.
FILTER_NEON inline uint32x4_t eights(uint16x8_t fours) {
  const uint16x8_t tens_of_thousands = {10000, 1, 10000, 1, 10000, 1, 10000, 1};
  return vpaddq_u32(vmull_u16(vget_low_u16(fours), vget_low_u16(tens_of_thousands)),
                    vmull_high_u16(fours, tens_of_thousands));
}

// All ones in the 64-bit lane of a token whose first byte is '-': a's
// lane low, b's high.
FILTER_NEON inline uint64x2_t negatives(Lane a, Lane b) {
  const uint64x2_t heads =
      vshlq_n_u64(vzip1q_u64(vreinterpretq_u64_u8(a), vreinterpretq_u64_u8(b)), 56);
  return vceqq_u64(heads, vdupq_n_u64(std::uint64_t{'-'} << 56));
}

// Four tokens, each at the top of its lane, to their values, stored at out.
// Returns the values biased by their signs, which in_range() checks.
FILTER_NEON inline Biased convert(Lane t0, Lane t1, Lane t2, Lane t3, std::int32_t* out) {
  const uint32x4_t e01 = eights(fours(t0, t1));
  const uint32x4_t e23 = eights(fours(t2, t3));
  const uint32x4_t firsts = vuzp1q_u32(e01, e23);
  const uint32x4_t lasts = vuzp2q_u32(e01, e23);
  const uint64x2_t m01 =
      vmlal_u32(vmovl_u32(vget_low_u32(lasts)), vget_low_u32(firsts), vdup_n_u32(100000000));
  const uint64x2_t m23 = vmlal_high_u32(vmovl_high_u32(lasts), firsts, vdupq_n_u32(100000000));
  // -x is (x - 1) ^ -1: one sum gives both the value and its range check.
  const uint64x2_t n01 = negatives(t0, t1);
  const uint64x2_t n23 = negatives(t2, t3);
  const uint64x2_t b01 = vaddq_u64(m01, n01);
  const uint64x2_t b23 = vaddq_u64(m23, n23);
  vst1q_s32(out, vreinterpretq_s32_u32(vuzp1q_u32(vreinterpretq_u32_u64(veorq_u64(b01, n01)),
                                                  vreinterpretq_u32_u64(veorq_u64(b23, n23)))));
  return vorrq_u64(b01, b23);
}

FILTER_NEON inline Biased no_biased() { return vdupq_n_u64(0); }
FILTER_NEON inline Biased either(Biased a, Biased b) { return vorrq_u64(a, b); }

// Whether the tokens of `biased` are in range: bits 31 to 63 clear. A "-0"
// has them all set, and is left to the portable path.
FILTER_NEON inline bool in_range(Biased biased) {
  return vmaxvq_u32(vreinterpretq_u32_u64(vshrq_n_u64(biased, 31))) == 0;
}

// rbit and clz, which ACLE defines as 64 for no bit.
FILTER_NEON inline std::uint64_t trailing_zeros(std::uint64_t bits) {
  return __clzll(__rbitll(bits));
}
// Bits pop from the mask reversed, lowest first at the top: clz finds the
// next, and clearing it and all above takes one shift and one and (for no
// bit, clz's 64 shifts by 0, and the mask stays empty), where the mask as
// it is would take an rbit a pop besides.
using Popped = std::uint64_t;
FILTER_NEON inline Popped popping(std::uint64_t bits) {
  // Not __rbitll, which GCC 12 crashes on here.
  asm("rbit %0, %1" : "=r"(bits) : "r"(bits));
  return bits;
}
FILTER_NEON inline std::uint64_t next_bit(Popped bits) { return __clzll(bits); }
FILTER_NEON inline Popped drop_next(Popped bits) {
  return bits & ((~std::uint64_t{0} >> 1) >> (next_bit(bits) & 63));
}
FILTER_NEON inline std::uint64_t count_ones(std::uint64_t bits) {
  return static_cast<std::uint64_t>(__builtin_popcountll(bits));
}
// `below` from 1 to 64.
FILTER_NEON inline std::uint64_t low_bits(std::uint64_t bits, unsigned below) {
  return bits & (~std::uint64_t{0} >> (64 - below));
}

#define FILTER_KERNEL FILTER_NEON
#include "tokens/token_windows.hpp"
#undef FILTER_KERNEL

}  // namespace

std::size_t neon::tokens(const char*& pos, const char* end, std::int32_t* out, std::size_t max) {
  return read_windows(pos, end, out, max);
}

#undef FILTER_NEON

}  // namespace filter::detail
