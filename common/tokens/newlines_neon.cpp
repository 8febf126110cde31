// The newline count's NEON kernel: 64 bytes a step.
#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

#include "tokens/token_kernels.hpp"

namespace filter::detail {

// Newlines 64 bytes a step, in byte-wide counts of up to 252 each (63 steps
// of at most four a byte): one horizontal sum every 63 steps.
std::uint64_t neon::newlines(const char* first, const char* last) {
  const uint8x16_t newline = vdupq_n_u8('\n');
  std::uint64_t total = 0;
  while (last - first >= 64) {
    const auto whole = static_cast<std::size_t>(last - first) / 64;
    const std::size_t steps = whole < 63 ? whole : 63;
    uint8x16_t counts = vdupq_n_u8(0);
    for (const char* const stop = first + 64 * steps; first != stop; first += 64) {
      const uint8x16x4_t x = vld1q_u8_x4(reinterpret_cast<const std::uint8_t*>(first));
      // -1 in each byte for a newline, -4 for four.
      const uint8x16_t low = vaddq_u8(vceqq_u8(x.val[0], newline), vceqq_u8(x.val[1], newline));
      const uint8x16_t high = vaddq_u8(vceqq_u8(x.val[2], newline), vceqq_u8(x.val[3], newline));
      counts = vsubq_u8(counts, vaddq_u8(low, high));
    }
    total += vaddlvq_u8(counts);
  }
  for (; first != last; ++first) total += *first == '\n';
  return total;
}

}  // namespace filter::detail
