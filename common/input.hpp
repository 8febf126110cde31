// Reading a batch: the integer tokens of standard input, with the line of
// every token at hand for a diagnostic.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "cpu.hpp"
#include "simd_tokens.hpp"

namespace filter {

// A batch that cannot be answered: malformed input, or an I/O error.
// what() is the diagnostic without the program's name.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Where the bytes come from: standard input in the programs, chunks of a
// string in the tests and fuzzers.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // As read(2): up to n bytes, whatever is there now (never waits to fill
  // buf); 0 at end of input; -1 with errno set on error.
  virtual long read(char* buf, std::size_t n) = 0;
};

class FdSource final : public ByteSource {
 public:
  explicit FdSource(int fd) : fd_(fd) {}
  long read(char* buf, std::size_t n) override;

 private:
  int fd_;
};

// The six bytes that separate tokens: blank, \t, \n, \v, \f, \r.
constexpr bool is_separator(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// A token is an optional sign, then digits.
constexpr bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool is_sign(unsigned char c) { return c == '+' || c == '-'; }

// Splits the input into tokens, each an optional sign and decimal digits with
// a value in the signed 32-bit range. It reads only as far as the tokens asked
// for (and the byte that ends the last one), so a batch is answered as soon as
// its last token has arrived; a bad token only as far as its diagnostic needs.
class TokenReader {
 public:
  static constexpr std::size_t default_block = std::size_t{1} << 18;

  explicit TokenReader(ByteSource& source, std::size_t block = default_block);

  // cpu::allow_simd(): whether readers (and every other kernel) chosen from
  // now on may use the SIMD path where the processor has it.
  static void allow_simd(bool allowed) { cpu::allow_simd(allowed); }

  // The next token's value; false at end of input, on a malformed token or
  // on a read error, which fail() then describes.
  bool next(std::int32_t& value) {
    const char* p = pos_;
    while (is_separator(static_cast<unsigned char>(*p))) ++p;  // *end_ is a NUL sentinel
    std::size_t length = 0;
    if ((length = parse_fast(p, value)) != 0) {
      pos_ = p + length + 1;  // the separator that ended it is in the block
      return true;
    }
    pos_ = p;
    return next_slow(value);
  }

  // Up to n tokens, each value handed to take(value) as it is read: the same
  // tokens as n calls of next(), with the position kept in a register.
  // Returns how many were read; fewer than n when next() would have returned
  // false, and fail() then describes why.
  template <class Take>
  std::uint64_t next_n(std::uint64_t n, Take take);
  // The same tokens handed over in runs, take_run(values, count), each of
  // at most longest_run values, for a caller that works on a run at a time.
  static constexpr std::size_t longest_run = 4096;
  template <class TakeRun>
  std::uint64_t next_runs(std::uint64_t n, TakeRun take_run);

  // Bytes read from the source and not yet consumed. A token is consumed
  // with the byte that ended it, so after the batch's last token these are
  // exactly what follows that byte.
  std::size_t unread() const { return static_cast<std::size_t>(end_ - pos_); }

  // Diagnostics name the input `name` (already fit for a terminal): "NAME:
  // line N: ..." and, for a read error, "NAME: REASON".
  void name_input(std::string name) { name_ = std::move(name); }

  // After next() returned false: the diagnostic, naming what was `expected`.
  std::string failure_message(std::string_view expected) const;
  [[noreturn]] void fail(std::string_view expected) const;

 private:
  // The usual token, in one block with its terminator: parsed eight bytes at a
  // time. Returns its length, or 0 to leave it to next_slow(), which handles
  // every token (this path is only a shortcut, tested against it).
  std::size_t parse_fast(const char* p, std::int32_t& value) const;
  std::size_t parse_long(const char* p, std::int32_t& value) const;
  bool next_slow(std::int32_t& value);
  bool refill();
  std::uint64_t line_at(const char* p) const;

  ByteSource& source_;
  std::size_t block_;
  detail::TokenBlock simd_;  // nullptr: the portable path only
  detail::NewlineCount newlines_;
  std::unique_ptr<char[]> buf_;
  // A run's values: here rather than on the stack, which may be small.
  std::unique_ptr<std::int32_t[]> run_;
  const char* pos_;
  const char* end_;
  bool eof_ = false;

  // Lines are counted a block at a time, when it is replaced, not per token.
  std::uint64_t newlines_before_ = 0;  // newlines in all blocks before this one
  char last_byte_ = '\n';              // last byte of the previous blocks

  // What went wrong, for failure_message().
  enum class Trouble { none, end_of_input, bad_token, read_error };
  Trouble trouble_ = Trouble::none;
  int error_ = 0;
  std::uint64_t line_ = 0;
  std::string name_;   // empty: standard input, not named
  std::string shown_;  // the bad token's first bytes
  bool cut_ = false;   // ... and it had more
  bool numeric_ = false;
};

// Bytes of `text` fit for a terminal: quoted, C-escaped, and at most `limit`
// of them before an ellipsis.
std::string quote(std::string_view text, bool cut);

namespace detail {

// Separator bytes as a table: one load and compare on the hot path instead of
// two compares and branches.
struct SeparatorTable {
  bool is[256];
  constexpr SeparatorTable() : is() {
    for (int c = 0; c < 256; ++c) is[c] = is_separator(static_cast<unsigned char>(c));
  }
};
inline constexpr SeparatorTable separators{};

constexpr std::uint64_t ones = 0x0101010101010101;

// Eight bytes from p as a word, p[0] in its lowest byte whatever the
// processor's byte order: the parsers' bit tricks take byte 0 as the low one.
inline std::uint64_t load_le64(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = __builtin_bswap64(word);
#endif
  return word;
}

// Bytes 0..9 after an xor with '0' are digits; the mask flags every other
// byte.
constexpr std::uint64_t nondigits(std::uint64_t t) {
  return (((t & (0x7f * ones)) + 0x76 * ones) | t) & (0x80 * ones);
}

// The mask is the grammar's digits, byte for byte.
constexpr bool nondigits_agree() {
  for (unsigned c = 0; c < 256; ++c) {
    const std::uint64_t t = (c ^ 0x30) * ones;  // the same byte in every place
    if ((nondigits(t) == 0) != is_digit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}
static_assert(nondigits_agree(), "nondigits() differs from is_digit");

// Eight digit values, first digit in the lowest byte, to their number.
inline std::uint64_t eight(std::uint64_t v) {
  v = v * 10 + (v >> 8);
  return (((v & 0x000000FF000000FF) * 0x000F424000000064) +
          (((v >> 16) & 0x000000FF000000FF) * 0x0000271000000001)) >>
         32;
}

}  // namespace detail

inline std::size_t TokenReader::parse_fast(const char* p, std::int32_t& value) const {
  const std::uint64_t raw = detail::load_le64(p);  // the padding after end_ keeps this in bounds
  // The next token's address waits on this one's length, so the length is
  // found in as few steps from the load as can be: the first byte at or
  // below ' ', which ends a well-formed token. Whether the token is
  // well-formed is checked beside that path, not on it.
  const std::uint64_t ends = (raw - 0x21 * detail::ones) & ~raw & (0x80 * detail::ones);
  if (ends == 0) return parse_long(p, value);
  const auto bit = static_cast<unsigned>(__builtin_ctzll(ends));  // 8 * length + 7
  const unsigned length = bit / 8;

  // A leading '-' becomes a leading zero ('-' ^ '0' is 0x1d), with no
  // branch; '+', rare, is left to next_slow(). 12% fewer instructions than
  // taking either sign here.
  const std::uint64_t negative = (raw & 0xff) == '-';
  const std::uint64_t w = (raw ^ (0x30 * detail::ones)) - (0x1d & (0 - negative));
  const std::uint64_t bad = detail::nondigits(w) & ((ends ^ (ends - 1)) >> 1);
  if (bad != 0 || length <= negative ||
      !detail::separators.is[static_cast<unsigned char>(p[length])]) {
    return 0;
  }
  // At most seven digits: no overflow possible.
  const std::uint64_t number = detail::eight(w << ((7 - bit) & 63));
  // Negated by arithmetic, not a branch: signs vary from token to token.
  value =
      static_cast<std::int32_t>(static_cast<std::int64_t>((number ^ (0 - negative)) + negative));
  return length;
}

// Eight bytes or more before the token's end: up to fifteen are parsed from
// two words, with no further branch on the length. Branches that told a sign
// and seven digits from eight digits or more mispredicted: without them, 5%
// less time on values of 1-10 digits (10% more on values of 9-10 digits
// alone, where those branches were predictable).
inline std::size_t TokenReader::parse_long(const char* p, std::int32_t& value) const {
  constexpr std::uint64_t ones = detail::ones;
  const std::uint64_t raw1 = detail::load_le64(p);
  const std::uint64_t raw2 = detail::load_le64(p + 8);
  const std::uint64_t ends = (raw2 - 0x21 * ones) & ~raw2 & (0x80 * ones);
  if (ends == 0) return 0;  // sixteen bytes or more: leading zeros, or out of range
  const auto bit = static_cast<unsigned>(__builtin_ctzll(ends));  // 8 * (length - 8) + 7
  const unsigned length = 8 + bit / 8;

  const std::uint64_t negative = (raw1 & 0xff) == '-';
  const std::uint64_t low = (raw1 ^ (0x30 * ones)) - (0x1d & (0 - negative));  // as parse_fast
  const std::uint64_t w2 = raw2 ^ (0x30 * ones);
  const std::uint64_t bad =
      detail::nondigits(low) | (detail::nondigits(w2) & ((ends ^ (ends - 1)) >> 1));
  if (bad != 0 || !detail::separators.is[static_cast<unsigned char>(p[length])]) return 0;

  // The token's bytes shifted to the top of the 128 bits w2:low (by 8 to 64
  // bits, in steps that stay below 64): the last eight digits fill the high
  // word, those before them the top of the low one.
  const unsigned shift = 8 * (16 - length) - 8;
  const std::uint64_t last8 = ((w2 << shift) << 8) | (low >> (56 - shift));
  const std::uint64_t head = (low << shift) << 8;
  const std::uint64_t number = detail::eight(head) * 100000000 + detail::eight(last8);
  if (number > std::uint64_t{INT32_MAX} + negative) return 0;
  value =
      static_cast<std::int32_t>(static_cast<std::int64_t>((number ^ (0 - negative)) + negative));
  return length;
}

template <class TakeRun>
std::uint64_t TokenReader::next_runs(std::uint64_t n, TakeRun take) {
  std::int32_t* const values = run_.get();
  const char* p = pos_;
  std::uint64_t done = 0;
  while (done < n) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(n - done, longest_run));
    std::size_t got = 0;
    if (simd_ != nullptr && end_ - p >= static_cast<std::ptrdiff_t>(detail::simd_window)) {
      got = simd_(p, end_, values, want);
    }
    if (got == 0) {  // the portable path, while the shortcut takes the tokens
      std::size_t length = 0;
      while (got < want && (length = parse_fast(p, values[got])) != 0) {
        p += length + 1;  // the token and the separator that ended it
        ++got;
      }
    }
    if (got == 0) {
      // Separators first, or a token the shortcut leaves to next_slow().
      pos_ = p;
      if (!next(values[0])) return done;
      p = pos_;
      got = 1;
    }
    take(static_cast<const std::int32_t*>(values), got);
    done += got;
  }
  pos_ = p;
  return done;
}

template <class Take>
std::uint64_t TokenReader::next_n(std::uint64_t n, Take take) {
  return next_runs(n, [&take](const std::int32_t* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) take(values[i]);
  });
}

}  // namespace filter
