// The walk over lists already converted ahead: one loop, compiled once per
// kernel set (listmin.cpp, lowest_avx2.cpp) with that set's minimum inlined.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "listmin.hpp"

namespace listmin::detail {

// As Walk, with *end readable. `counted`: whether `most` may stop it before
// the values run out.
template <class Kernel, bool counted>
__attribute__((always_inline)) inline std::size_t walk_cases(const std::int32_t*& at,
                                                             const std::int32_t* end,
                                                             std::int32_t* out, std::size_t most) {
  const auto count = static_cast<std::size_t>(end - at);
  std::size_t k = 0;  // at[k], the next case's length
  std::size_t walked = 0;
  for (; !counted || walked < most; ++walked) {
    const auto n = static_cast<std::size_t>(std::max(at[k], 0));
    // Its last value not converted yet; at the end (n >= 0), no length either.
    if (k + n >= count) break;
    out[walked] = Kernel::lowest(at + k + 1, n, ceiling);
    k += n + 1;
  }
  at += k;
  return walked;
}

// Walk with Kernel::lowest(values, n, start) as Lowest, for a caller built
// for the kernel's target, into which it is always inlined.
template <class Kernel>
__attribute__((always_inline)) inline std::size_t walk_lists(const std::int32_t*& at,
                                                             const std::int32_t* end,
                                                             std::int32_t* out, std::size_t most) {
  // A case takes at least one value, so `most` matters only below their count.
  if (most >= static_cast<std::size_t>(end - at)) return walk_cases<Kernel, false>(at, end, out, 0);
  return walk_cases<Kernel, true>(at, end, out, most);
}

}  // namespace listmin::detail
