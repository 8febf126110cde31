// Writing a report: integers in decimal, each with the byte that follows it,
// gathered into large blocks; every write is checked.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "byte_order.hpp"

namespace filter {

namespace detail {

// The decimal digits of 1 <= x < 2^32 as (x + digit_steps[log2(x)]) >> 32:
// an entry is the digit count of 2^k in its high word, plus, where 10^d
// (d that count) falls among the values of 2^k's bit length, 2^32 - 10^d,
// which carries one more digit into the high word from 10^d on.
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

// "00" to "99", two bytes each.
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

}  // namespace detail

// Where the bytes go: standard output in the programs, a string in the tests.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // As write(2): bytes written (maybe fewer than n), or -1 with errno set.
  virtual long write(const char* buf, std::size_t n) = 0;
  // As close(2): 0, or -1 with errno set.
  virtual int close() { return 0; }
};

class FdSink final : public ByteSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  long write(const char* buf, std::size_t n) override;
  int close() override;

 private:
  int fd_;
};

class ReportWriter {
 public:
  static constexpr std::size_t default_block = std::size_t{1} << 18;

  explicit ReportWriter(ByteSink& sink, std::size_t block = default_block);

  // `value` in decimal, then `after` (a newline or a blank).
  void write(std::int32_t value, char after) {
    if (block_ - used_ < longest) drain();
    char* out = detail::format_decimal(buf_.get() + used_, value);
    *out++ = after;
    used_ = static_cast<std::size_t>(out - buf_.get());
  }

  // write(*it, after) for each value of [first, last) (random access): the
  // same bytes, the room checked once for as many values as surely fit, not
  // once a value.
  template <class Iterator>
  void write_each(Iterator first, Iterator last, char after) {
    write_laid(first, last, [after](Iterator values, std::size_t n, char* out) {
      return detail::lay_each(values, n, after, out);
    });
  }

  // The values of [first, last) (random access) as lay(values, n, out) lays
  // them: n values from `values` at out, each in at most `longest` bytes,
  // returning the end of what it laid. It is handed as many as surely fit
  // in the block's free bytes, the block drained as needed.
  template <class Iterator, class Lay>
  void write_laid(Iterator first, Iterator last, Lay lay) {
    char* const base = buf_.get();
    char* out = base + used_;
    while (first != last) {
      std::size_t fit = static_cast<std::size_t>(base + block_ - out) / longest;
      if (fit == 0) {
        used_ = static_cast<std::size_t>(out - base);
        drain();
        out = base;
        fit = block_ / longest;  // block_ >= longest
      }
      const std::size_t n = std::min(fit, static_cast<std::size_t>(last - first));
      out = lay(first, n, out);
      first += static_cast<std::ptrdiff_t>(n);
    }
    used_ = static_cast<std::size_t>(out - base);
  }

  // The most bytes write() lays for a value and the byte after it.
  static constexpr std::size_t longest = 12;  // "-2147483648" and the byte after

  // write(value, after), `times` times over: the text is formatted once and
  // laid down a block at a time.
  void write_repeated(std::int32_t value, char after, std::uint64_t times);

  // Everything written so far reaches the sink, or Failure is thrown.
  void flush();
  // flush(), then the sink is closed: some file systems report a failed
  // write only there, and that is a write error too.
  void close();

 private:
  void drain();

  ByteSink& sink_;
  std::size_t block_;
  std::unique_ptr<char[]> buf_;
  std::size_t used_ = 0;
};

}  // namespace filter
