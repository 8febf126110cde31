// Words read and written with their lowest byte first, whatever the
// processor's byte order: the reader's and the writer's bit tricks take
// byte 0 as the low one.
#pragma once

#include <cstdint>
#include <cstring>

namespace filter::detail {

inline std::uint64_t from_little_endian(std::uint64_t word) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = __builtin_bswap64(word);
#endif
  return word;
}

// Eight bytes from p as a word, p[0] in its lowest byte.
inline std::uint64_t load_le64(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return from_little_endian(word);
}

// The eight bytes of `word` at p, its lowest byte first.
inline void store_le64(char* p, std::uint64_t word) {
  word = from_little_endian(word);  // the same swap, either way
  std::memcpy(p, &word, sizeof word);
}

}  // namespace filter::detail
