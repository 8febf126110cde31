// Integers in decimal: the digit count without a loop, eight digits at once
// by arithmetic on lanes of a word, two from a table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/byte_order.hpp"

namespace filter::detail {

// The decimal digits of 1 <= x < 2^32 as (x + digit_steps[log2(x)]) >> 32:
// an entry is the digit count of 2^k in its high word, plus, where 10^d
// (d that count) falls among the values of 2^k's bit length, 2^32 - 10^d,
// which carries one more digit into the high word from 10^d on. Kendall
// Willets' table, as Lemire describes it ("Computing the number of digits
// of an integer even faster", 2021).
struct DigitSteps {
  std::uint64_t at[32];
  constexpr DigitSteps() : at() {
    for (int k = 0; k < 32; ++k) {
      const std::uint64_t low = std::uint64_t{1} << k;
      std::uint64_t digits = 1;
      std::uint64_t power = 10;  // 10^digits
      while (power <= low) {
        power *= 10;
        ++digits;
      }
      at[k] = digits << 32;
      if (power < 2 * low && power < (std::uint64_t{1} << 32)) {
        at[k] += (std::uint64_t{1} << 32) - power;
      }
    }
  }
};
inline constexpr DigitSteps digit_steps{};

inline unsigned decimal_digits(std::uint32_t x) {
  const auto log2 = static_cast<unsigned>(31 - __builtin_clz(x | 1));
  return static_cast<unsigned>((x + digit_steps.at[log2]) >> 32);
}

// x < 10^8 as eight ASCII digits, its first digit in the lowest byte, by
// arithmetic on lanes rather than a division a digit: the two halves of four
// digits in 32-bit lanes, each split by 100 (x * 10486 >> 20 is x / 100 for
// x < 10^4) into 16-bit lanes, each of those split by 10 (x * 103 >> 10 is
// x / 10 for x < 100) into bytes. Each split, q | (r - d * q) << s with the
// lanes apart, is (r << s) - q * ((d << s) - 1): one multiplication.
inline std::uint64_t eight_digits(std::uint32_t x) {
  const std::uint32_t high = x / 10000;
  const std::uint64_t halves = (std::uint64_t{x} << 32) - high * ((std::uint64_t{10000} << 32) - 1);
  const std::uint64_t hundreds = ((halves * 10486) >> 20) & 0x0000007F0000007F;
  const std::uint64_t pairs = (halves << 16) - hundreds * ((100 << 16) - 1);
  const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000F;
  return (pairs << 8) - tens * ((10 << 8) - 1) + 0x3030303030303030;
}

// "00" to "99", two bytes each: two digits a load, as in Alexandrescu's
// "Three Optimization Tips for C++" (2012).
struct DigitPairs {
  char at[200];
  constexpr DigitPairs() : at() {
    for (std::size_t i = 0; i < 100; ++i) {
      at[2 * i] = static_cast<char>('0' + i / 10);
      at[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
};
inline constexpr DigitPairs digit_pairs{};

// `value` in decimal at out, as std::to_chars writes it; returns its end.
// Writes up to eleven bytes, whatever the length.
inline char* format_decimal(char* out, std::int32_t value) {
  const bool negative = value < 0;
  auto x = static_cast<std::uint32_t>(value);
  if (negative) x = 0u - x;
  *out = '-';
  out += negative;
  if (x >= 100000000) {                        // nine or ten digits: no count needed
    const std::uint32_t head = x / 100000000;  // 1 to 42
    const bool two = head >= 10;
    // A single digit is the second byte of its pair; the byte after it is
    // overwritten below.
    std::memcpy(out, digit_pairs.at + std::size_t{2} * head + !two, 2);
    out += 1 + two;
    store_le64(out, eight_digits(x % 100000000));
    return out + 8;
  }
  const unsigned digits = decimal_digits(x);
  if (digits <= 4) {  // the usual counts and positions: a pair or two from a table
    char* p = out + digits;
    if (x >= 100) {
      std::memcpy(p - 2, digit_pairs.at + std::size_t{2} * (x % 100), 2);
      x /= 100;
      p -= 2;
    }
    if (x >= 10) {
      std::memcpy(p - 2, digit_pairs.at + std::size_t{2} * x, 2);
    } else {
      p[-1] = static_cast<char>('0' + x);
    }
    return out + digits;
  }
  // Five to eight: the last `digits` of eight, moved to the front.
  store_le64(out, eight_digits(x) >> (8 * (8 - digits)));
  return out + digits;
}

// The n values from `values` (random access) in decimal at out, each with
// `after` after it, as write() lays them; returns their end.
template <class Iterator>
char* lay_each(Iterator values, std::size_t n, char after, char* out) {
  for (std::size_t k = 0; k < n; ++k) {
    out = format_decimal(out, values[k]);
    *out++ = after;
  }
  return out;
}

}  // namespace filter::detail
