// Converting the well-formed tokens of a block: the chosen window kernel
// first, then a token at a time; the token reader and the parallel chunks
// both convert this way.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tokens/digits_swar.hpp"
#include "tokens/grammar.hpp"
#include "tokens/kernel_signatures.hpp"

namespace filter::detail {

// Room after a block for its NUL, for parse_token's sixteen-byte reach and
// for the windows' sixteen-byte loads at a token near a window's end.
constexpr std::size_t block_padding = 32;

// The well-formed token after any separators from p that parse_token
// leaves (a '+', leading zeros past fifteen bytes), ended by a separator
// before `end`: its value, and p after that separator. False, with nothing
// changed, for anything else.
inline bool convert_odd_token(const char*& p, const char* end, std::int32_t& value) {
  const char* q = p;
  while (q != end && is_separator(static_cast<unsigned char>(*q))) ++q;
  const bool negative = q != end && *q == '-';
  if (q != end && is_sign(static_cast<unsigned char>(*q))) ++q;
  const char* const digits = q;
  const std::uint64_t most = std::uint64_t{INT32_MAX} + negative;
  std::uint64_t magnitude = 0;
  for (; q != end && is_digit(static_cast<unsigned char>(*q)); ++q) {
    magnitude = magnitude * 10 + static_cast<unsigned>(*q - '0');
    if (magnitude > most) return false;  // checked before it can grow past 64 bits
  }
  if (q == digits || q == end || !is_separator(static_cast<unsigned char>(*q))) return false;
  value = static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(magnitude)
                                             : static_cast<std::int64_t>(magnitude));
  p = q + 1;
  return true;
}

// Converts the well-formed tokens from p that each end, with their
// separator, before `end`, at most `max` of them, into `out` (room for
// simd_overrun more); stops quietly before a bad token, or one that runs to
// `end`, and leaves p after the last one's separator. *end must be a NUL, with the padding after it
// that parse_token and the windows read. `windows` may be nullptr.
inline std::size_t convert_tokens(TokenBlock windows, const char*& p, const char* end,
                                  std::int32_t* out, std::size_t max) {
  std::size_t got = 0;
  if (windows != nullptr && end - p >= static_cast<std::ptrdiff_t>(simd_window)) {
    got = windows(p, end, out, max);
  }
  // A token at a time where the windows stop: near the block's end, or at a
  // token they leave to the portable path. Not back to the windows within
  // this call: they may have converted far ahead before finding a value out
  // of range, and must not do so again for every token.
  while (got < max) {
    const char* q = p;
    while (separators.is[static_cast<unsigned char>(*q)]) ++q;  // *end is a NUL
    const std::size_t length = parse_token(q, out[got]);
    if (length != 0) {
      p = q + length + 1;  // the token and the separator that ended it
    } else if (!convert_odd_token(p, end, out[got])) {
      break;
    }
    ++got;
  }
  return got;
}

// After k tokens from p, each with the byte that ends it, or `end` if the
// bytes run out first (as they may in a file read again after it shrank).
inline const char* skip_tokens(const char* p, const char* end, std::size_t k) {
  for (; k != 0 && p != end; --k) {
    while (p != end && is_separator(static_cast<unsigned char>(*p))) ++p;
    while (p != end && !is_separator(static_cast<unsigned char>(*p))) ++p;
    if (p != end) ++p;
  }
  return p;
}

}  // namespace filter::detail
