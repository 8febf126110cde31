// listmin's x86 kernel: the portable loop compiled for AVX2, eight values an
// instruction, where SSE2, which has no 32-bit minimum, must build one from a
// compare and masks.
#include <algorithm>

#include "listmin.hpp"

namespace listmin::detail {

__attribute__((target("avx2"))) std::int32_t lowest_avx2(const std::int32_t* values, std::size_t n,
                                                         std::int32_t start) {
  for (std::size_t k = 0; k < n; ++k) start = std::min(start, values[k]);
  return start;
}

}  // namespace listmin::detail
