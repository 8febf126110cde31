// The token reader's kernel tables, and its portable newline count.
#include "tokens/token_kernels.hpp"

namespace filter::detail {

// Counted in byte-wide stretches of 255 that compilers turn into vector
// compares, where std::count would keep a 64-bit count per byte.
std::uint64_t portable::newlines(const char* first, const char* last) {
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

constexpr Kernel<TokenBlock> token_entries[] = {
#if defined(FILTER_X86_64_KERNELS)
    {"avx2", cpu::avx2 | cpu::bmi1 | cpu::bmi2 | cpu::popcnt, avx2::tokens},
#endif
#if defined(FILTER_ARM64_KERNELS)
    {"neon", cpu::neon, neon::tokens},
#endif
    {"portable", {}, nullptr},
};
const KernelTable<TokenBlock> token_kernels = kernel_table("tokens", token_entries);

constexpr Kernel<NewlineCount> newline_entries[] = {
#if defined(FILTER_X86_64_KERNELS)
    {"avx2", cpu::avx2, avx2::newlines},
#endif
#if defined(FILTER_ARM64_KERNELS)
    {"neon", cpu::neon, neon::newlines},
#endif
    {"portable", {}, portable::newlines},
};
const KernelTable<NewlineCount> newline_kernels = kernel_table("newlines", newline_entries);

}  // namespace filter::detail
