#include "simd_tokens.hpp"

#if defined(FILTER_X86_KERNELS)
#include "tokens_avx2.hpp"
#endif

namespace filter::detail {

TokenBlock token_block(const cpu::Features& usable) {
#if defined(FILTER_X86_KERNELS)
  if (usable.avx2 && usable.bmi1 && usable.bmi2 && usable.popcnt) return tokens_avx2;
#endif
  (void)usable;
  return nullptr;
}

// Counted in byte-wide stretches of 255 that compilers turn into vector
// compares, where std::count would keep a 64-bit count per byte.
std::uint64_t newlines_portable(const char* first, const char* last) {
  std::uint64_t total = 0;
  while (last - first >= 255) {
    unsigned char n = 0;
    for (int i = 0; i < 255; ++i) n = static_cast<unsigned char>(n + (first[i] == '\n'));
    total += n;
    first += 255;
  }
  for (; first != last; ++first) total += *first == '\n';
  return total;
}

NewlineCount newline_count(const cpu::Features& usable) {
#if defined(FILTER_X86_KERNELS)
  if (usable.avx2) return newlines_avx2;
#endif
  (void)usable;
  return newlines_portable;
}

}  // namespace filter::detail
