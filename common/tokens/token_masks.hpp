// The token kernels' logic that no vector ISA owns: the byte tables a
// classifier by the low four bits looks bytes up in (NEON looks bytes up
// whole, in tables of its own), the shuffle rows that move a token to the
// top of a 16-byte lane, and the arithmetic on 64-bit masks of a window
// (one bit a byte) that finds tokens and the bytes out of place. An AVX2,
// an AVX-512 or a NEON kernel classifies a window its own way, then shares
// the rest.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tokens/grammar.hpp"
#include "tokens/kernel_signatures.hpp"

namespace filter::detail {

// Rows are indexed back from here: the widest distance a pop finds, from
// masks popped empty, is a window and two bytes.
constexpr int farthest = static_cast<int>(simd_window) + 2;

// The shuffle for a token of k + 1 bytes (k < 15) loaded at its start: the
// token at the top of the lane, zeros before it, and its first byte (the
// sign, if any) also in byte 0, where the conversion ignores it. Rows are
// found from d = k + 2, the distance from the end of the token before, and
// stored backwards, at rows[farthest - d], as pop() subtracts one end from
// the other into the register of the earlier one, which saves a move a
// token over the other way round. Other distances (a token too long, or
// masks popped empty) give a lane of zeros.
struct AlignTable {
  alignas(16) unsigned char rows[farthest + 1][16];
  constexpr AlignTable() : rows() {
    for (auto& row : rows) {
      for (auto& from : row) from = 0x80;
    }
    for (int k = 0; k < 15; ++k) {
      unsigned char* const row = rows[farthest - (k + 2)];
      for (int j = 0; j < 16; ++j) {
        const int from = j - (15 - k);
        row[j] = static_cast<unsigned char>(from < 0 ? 0x80 : from);
      }
      row[0] = 0;
    }
  }
};
// Not inline variables: each kernel file has its own copy, which its loops
// address more cheaply than a shared one (bench/DECISIONS.md).
constexpr AlignTable align{};

// Byte tables for a lookup by a byte's low four bits (x86's pshufb): the
// byte whose low four bits index an entry is that entry's byte, or no byte
// at all (0x80 never equals a byte looked up, as bytes of 0x80 and above
// look up 0).
struct ByteTables {
  alignas(16) unsigned char separator[16];
  alignas(16) unsigned char digit[16];
  alignas(16) unsigned char sign[16];
  constexpr ByteTables() : separator(), digit(), sign() {
    for (int i = 0; i < 16; ++i) separator[i] = digit[i] = sign[i] = 0x80;
    for (int c = '0'; c <= '9'; ++c) digit[c & 15] = static_cast<unsigned char>(c);
    separator[0] = ' ';
    for (int c = '\t'; c <= '\r'; ++c) separator[c] = static_cast<unsigned char>(c);
    sign['+' & 15] = '+';
    sign['-' & 15] = '-';
  }
};
constexpr ByteTables tables{};

// What pshufb and a compare make of byte c with `entries`: listed or not.
constexpr bool listed_in(const unsigned char (&entries)[16], int c) {
  return c < 0x80 && entries[c & 15] == c;
}

// The tables are the grammar's byte classes, byte for byte.
constexpr bool tables_agree() {
  for (int c = 0; c < 256; ++c) {
    const auto b = static_cast<unsigned char>(c);
    if (listed_in(tables.separator, c) != is_separator(b) ||
        listed_in(tables.digit, c) != is_digit(b) || listed_in(tables.sign, c) != is_sign(b)) {
      return false;
    }
  }
  return true;
}
static_assert(tables_agree(), "the byte tables differ from is_separator, is_digit or is_sign");

// The lowest `count` set bits of `bits`.
inline std::uint64_t lowest(std::uint64_t bits, std::size_t count) {
  std::uint64_t kept = 0;
  for (; count > 0; --count) {
    kept |= bits & (0 - bits);
    bits &= bits - 1;
  }
  return kept;
}

// A window's bytes by class, a bit each, byte 0 lowest.
struct Masks {
  std::uint64_t separators, digits, signs;
};

inline std::uint64_t rotate_right(std::uint64_t bits, unsigned by) {
  return (bits >> by) | (bits << (64 - by));
}

// A bit where sixteen or more set bits in a row start. Rotations rather
// than shifts, as BMI2 rotates into another register, with no copy first;
// the bits they wrap around land only where no run of sixteen fits, which
// are cleared.
inline std::uint64_t long_runs(std::uint64_t bits) {
  std::uint64_t run = bits & rotate_right(bits, 1);
  run &= rotate_right(run, 2);
  run &= rotate_right(run, 4);
  run &= rotate_right(run, 8);
  return run & ((std::uint64_t{1} << 49) - 1);
}

// Bytes out of place in a run of tokens each followed by one separator,
// given where tokens start and which bytes a digit follows: in a token,
// anything but a digit or a sign that starts it before a digit; a separator
// where a token should start. Tokens too long for a lane are the caller's.
inline std::uint64_t misplaced(const Masks& m, std::uint64_t starts, std::uint64_t before_digits) {
  const std::uint64_t signed_starts = m.signs & starts & before_digits;
  return ~(m.separators | m.digits | signed_starts) | (m.separators & starts);
}

// Bytes of a window that may not be where they are, given where tokens may
// start: anything but a digit, sign or separator, a sign that does not start
// a token or is not followed by a digit, and the bytes of runs of sixteen or
// more (leading zeros, or out of range).
inline std::uint64_t odd_bytes(const Masks& m, std::uint64_t starts) {
  const std::uint64_t tokens = ~m.separators;
  return (tokens & ~m.digits & ~m.signs) | (m.signs & ~starts) |
         (m.signs & ((m.separators | m.signs) >> 1)) | long_runs(tokens);
}

}  // namespace filter::detail
