// Word arithmetic the counter needs on every processor: the high half of a
// 64-bit product and a count of set bits, without assuming an instruction.
#pragma once

#include <cstdint>

namespace trimatch::detail {

// The top 64 bits of a * b, from 32-bit halves, for compilers without a
// 128-bit type.
inline std::uint64_t high_product_portable(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t a0 = a & 0xffffffff, a1 = a >> 32, b0 = b & 0xffffffff, b1 = b >> 32;
  const std::uint64_t low = a0 * b0, mid1 = a1 * b0, mid2 = a0 * b1;
  const std::uint64_t carry = ((low >> 32) + (mid1 & 0xffffffff) + (mid2 & 0xffffffff)) >> 32;
  return a1 * b1 + (mid1 >> 32) + (mid2 >> 32) + carry;
}

inline std::uint64_t high_product(std::uint64_t a, std::uint64_t b) {
#if defined(__SIZEOF_INT128__)
  return static_cast<std::uint64_t>((static_cast<unsigned __int128>(a) * b) >> 64);
#else
  return high_product_portable(a, b);
#endif
}

// The set bits of x, without the POPCNT instruction, which x86-64 lacks
// before its second level.
inline unsigned popcount(std::uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555;
  x = (x & 0x3333333333333333) + ((x >> 2) & 0x3333333333333333);
  x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0f;
  return static_cast<unsigned>((x * 0x0101010101010101) >> 56);
}

}  // namespace trimatch::detail
