// The portable shortcut for the usual token: its bytes read as one or two
// 64-bit words and parsed with integer arithmetic, no loop over the digits.
// TokenReader tries it before its byte-at-a-time definition of the grammar;
// every function here is a shortcut, tested against that definition.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/byte_order.hpp"
#include "tokens/grammar.hpp"

namespace filter::detail {

constexpr std::uint64_t ones = 0x0101010101010101;

// Of eight bytes already xor-ed with '0' (digits are then 0..9), the top bit
// of every byte that was not a digit: adding 0x76 carries into bit 7 exactly
// for low seven bits of 10 or more, and the or keeps bytes of 0x80 and up.
constexpr std::uint64_t non_digit_bytes(std::uint64_t t) {
  return (((t & (0x7f * ones)) + 0x76 * ones) | t) & (0x80 * ones);
}

// The mask is the grammar's digits, byte for byte.
constexpr bool non_digit_bytes_agree() {
  for (unsigned c = 0; c < 256; ++c) {
    const std::uint64_t t = (c ^ 0x30) * ones;  // the same byte in every place
    if ((non_digit_bytes(t) == 0) != is_digit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}
static_assert(non_digit_bytes_agree(), "non_digit_bytes() differs from is_digit");

// Eight digit values (0..9), the first digit in the lowest byte, to their
// number, in three steps without a loop: a SWAR conversion of the family of
// simdjson's and fast_float's parse_eight_digits_unrolled (Mula, Lemire), in
// a variant that forms the pairs of digits first.
inline std::uint64_t parse_eight_digits(std::uint64_t v) {
  // Byte i becomes 10 * d[i] + d[i + 1]: the even bytes hold the pairs
  // p0..p3 (digits 0-1, 2-3, 4-5, 6-7).
  v = v * 10 + (v >> 8);
  // p0 and p2 (bytes 0 and 4) times 0x000F424000000064 = 100 + (1000000 << 32)
  // leave 1000000 * p0 + 100 * p2 in the high word; p1 and p3 (bytes 2 and
  // 6) times 0x0000271000000001 = 1 + (10000 << 32) leave 10000 * p1 + p3.
  return (((v & 0x000000FF000000FF) * 0x000F424000000064) +
          (((v >> 16) & 0x000000FF000000FF) * 0x0000271000000001)) >>
         32;
}

// A token of eight to fifteen bytes at p, its terminator in the eight after
// them: parsed from two words, with no further branch on its length. One
// branch on whether a sign and seven digits or eight digits and more came
// first mispredicts on mixed lengths, so there is none. Returns the length,
// or 0 for anything else.
inline std::size_t parse_token_two_words(const char* p, std::int32_t& value) {
  const std::uint64_t raw1 = load_le64(p);
  const std::uint64_t raw2 = load_le64(p + 8);
  const std::uint64_t ends = (raw2 - 0x21 * ones) & ~raw2 & (0x80 * ones);
  if (ends == 0) return 0;  // sixteen bytes or more: leading zeros, or out of range
  const auto bit = static_cast<unsigned>(__builtin_ctzll(ends));  // 8 * (length - 8) + 7
  const unsigned length = 8 + bit / 8;

  const std::uint64_t negative = (raw1 & 0xff) == '-';
  // A leading '-' becomes a leading zero, as in parse_token().
  const std::uint64_t low = (raw1 ^ (0x30 * ones)) - (0x1d & (0 - negative));
  const std::uint64_t w2 = raw2 ^ (0x30 * ones);
  const std::uint64_t bad =
      non_digit_bytes(low) | (non_digit_bytes(w2) & ((ends ^ (ends - 1)) >> 1));
  if (bad != 0 || !separators.is[static_cast<unsigned char>(p[length])]) return 0;

  // The token's bytes shifted to the top of the 128 bits w2:low (by 8 to 64
  // bits, in steps that stay below 64): the last eight digits fill the high
  // word, those before them the top of the low one.
  const unsigned shift = 8 * (16 - length) - 8;
  const std::uint64_t last8 = ((w2 << shift) << 8) | (low >> (56 - shift));
  const std::uint64_t head = (low << shift) << 8;
  const std::uint64_t number = parse_eight_digits(head) * 100000000 + parse_eight_digits(last8);
  if (number > std::uint64_t{INT32_MAX} + negative) return 0;
  value =
      static_cast<std::int32_t>(static_cast<std::int64_t>((number ^ (0 - negative)) + negative));
  return length;
}

// The usual token at p: an optional '-' and digits, at most fifteen bytes,
// its value in range, then a separator; the bytes after p up to sixteen
// past the token must be readable (a block's padding). Returns its length
// without the separator, or 0 to leave the token to the byte-at-a-time path
// (a '+', leading separators, anything odd).
inline std::size_t parse_token(const char* p, std::int32_t& value) {
  const std::uint64_t raw = load_le64(p);
  // The next token's address waits on this one's length, so the length is
  // found in as few steps from the load as can be: the first byte at or
  // below ' ', which ends a well-formed token. Whether the token is
  // well-formed is checked beside that path, not on it.
  const std::uint64_t ends = (raw - 0x21 * ones) & ~raw & (0x80 * ones);
  if (ends == 0) return parse_token_two_words(p, value);
  const auto bit = static_cast<unsigned>(__builtin_ctzll(ends));  // 8 * length + 7
  const unsigned length = bit / 8;

  // A leading '-' becomes a leading zero ('-' ^ '0' is 0x1d), with no
  // branch; '+', rare, is left to the byte-at-a-time path, which keeps the
  // usual token's instructions fewer.
  const std::uint64_t negative = (raw & 0xff) == '-';
  const std::uint64_t w = (raw ^ (0x30 * ones)) - (0x1d & (0 - negative));
  const std::uint64_t bad = non_digit_bytes(w) & ((ends ^ (ends - 1)) >> 1);
  if (bad != 0 || length <= negative || !separators.is[static_cast<unsigned char>(p[length])]) {
    return 0;
  }
  // At most seven digits: no overflow possible.
  const std::uint64_t number = parse_eight_digits(w << ((7 - bit) & 63));
  // Negated by arithmetic, not a branch: signs vary from token to token.
  value =
      static_cast<std::int32_t>(static_cast<std::int64_t>((number ^ (0 - negative)) + negative));
  return length;
}

}  // namespace filter::detail
