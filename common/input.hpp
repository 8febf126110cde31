// Reading a batch: the integer tokens of standard input, with the line of
// every token at hand for a diagnostic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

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

// Splits the input into tokens, each an optional sign and decimal digits with
// a value in the signed 32-bit range. It reads only as far as the tokens asked
// for (and the byte that ends the last one), so a batch is answered as soon as
// its last token has arrived.
class TokenReader {
 public:
  static constexpr std::size_t default_block = std::size_t{1} << 18;

  explicit TokenReader(ByteSource& source, std::size_t block = default_block);

  // The next token's value; false at end of input, on a malformed token or
  // on a read error, which fail() then describes.
  bool next(std::int32_t& value) {
    const char* p = pos_;
    while (is_separator(static_cast<unsigned char>(*p))) ++p;  // *end_ is a NUL sentinel
    std::size_t length = 0;
    if (p < end_ && (length = parse_fast(p, value)) != 0) {
      pos_ = p + length;
      return true;
    }
    pos_ = p;
    return next_slow(value);
  }

  // After next() returned false: the diagnostic, naming what was `expected`.
  std::string failure_message(std::string_view expected) const;
  [[noreturn]] void fail(std::string_view expected) const;

 private:
  // The usual token, in one block with its terminator: parsed eight bytes at a
  // time. Returns its length, or 0 to leave it to next_slow(), which handles
  // every token (this path is only a shortcut, tested against it).
  std::size_t parse_fast(const char* p, std::int32_t& value) const;
  bool next_slow(std::int32_t& value);
  bool refill();
  std::uint64_t line_at(const char* p) const;

  ByteSource& source_;
  std::size_t block_;
  std::unique_ptr<char[]> buf_;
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
  std::string shown_;  // the bad token's first bytes
  bool cut_ = false;   // ... and it had more
  bool numeric_ = false;
};

// Bytes of `text` fit for a terminal: quoted, C-escaped, and at most `limit`
// of them before an ellipsis.
std::string quote(std::string_view text, bool cut);

inline std::size_t TokenReader::parse_fast(const char* p, std::int32_t& value) const {
  constexpr std::uint64_t ones = 0x0101010101010101;
  // Bytes 0..9 after the xor are digits; the mask flags every other byte.
  auto nondigits = [](std::uint64_t t) {
    return (((t & (0x7f * ones)) + 0x76 * ones) | t) & (0x80 * ones);
  };
  // Eight digit values, first digit in the lowest byte, to their number.
  auto eight = [](std::uint64_t v) {
    v = v * 10 + (v >> 8);
    return (((v & 0x000000FF000000FF) * 0x000F424000000064) +
            (((v >> 16) & 0x000000FF000000FF) * 0x0000271000000001)) >>
           32;
  };
  auto load = [](const char* q) {
    std::uint64_t w;
    std::memcpy(&w, q, sizeof w);  // the padding after end_ keeps this in bounds
    return w ^ (0x30 * ones);
  };
  static constexpr std::uint64_t pow10[8] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

  const bool negative = *p == '-';
  const char* digits = p + (negative || *p == '+');
  std::uint64_t w = load(digits);
  std::uint64_t mask = nondigits(w);
  std::uint64_t number;
  std::size_t count;
  if (mask != 0) {
    count = static_cast<std::size_t>(__builtin_ctzll(mask)) / 8;
    if (count == 0) return 0;
    number = eight(w << (64 - 8 * count));
  } else {  // eight digits or more: take up to eight more
    number = eight(w);
    w = load(digits + 8);
    mask = nondigits(w);
    if (mask == 0) return 0;
    const std::size_t more = static_cast<std::size_t>(__builtin_ctzll(mask)) / 8;
    if (more != 0) number = number * pow10[more] + eight(w << (64 - 8 * more));
    count = 8 + more;
  }
  const char* stop = digits + count;
  if (stop >= end_ || !is_separator(static_cast<unsigned char>(*stop))) return 0;
  if (number > std::uint64_t{INT32_MAX} + negative) return 0;
  value = static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(number)
                                             : static_cast<std::int64_t>(number));
  return static_cast<std::size_t>(stop - p);
}

}  // namespace filter
