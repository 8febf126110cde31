// The minimum and the walk over lists already converted ahead: one loop
// each, compiled once per kernel (listmin_kernels.cpp, answers_avx2.cpp,
// answers_neon.cpp) with that kernel's primitives inlined in it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "listmin.hpp"

namespace listmin::detail {

// The least of n values and `start` with Kernel's vectors of Kernel::width
// lanes: from 16 values, four minima in flight over the list's front, the
// first vector loaded its last (the minimum minds no value seen twice, so
// there is no scalar tail); 4 to 15 values are Kernel::short_least().
// Kernel::first() loads a vector, take() folds the next one into it, join()
// two vectors, and reduce() a vector's lanes and `start` to one value; the
// vectors are passed by reference, as this loop is compiled for no target
// of its own.
template <class Kernel>
__attribute__((always_inline)) inline std::int32_t lowest_of(const std::int32_t* values,
                                                             std::size_t n, std::int32_t start) {
  constexpr std::size_t width = Kernel::width;
  if (n >= 16) {
    typename Kernel::Lanes a, b, c, d;
    Kernel::first(values + n - width, a);
    b = a, c = a, d = a;
    std::size_t k = 0;
    for (; k + 4 * width <= n; k += 4 * width) {
      Kernel::take(a, values + k);
      Kernel::take(b, values + k + width);
      Kernel::take(c, values + k + 2 * width);
      Kernel::take(d, values + k + 3 * width);
    }
    for (; k + width < n; k += width) Kernel::take(a, values + k);
    Kernel::join(a, b);
    Kernel::join(c, d);
    Kernel::join(a, c);
    return Kernel::reduce(a, start);
  }
  if (n >= 4) return Kernel::short_least(values, n, start);
  for (std::size_t k = 0; k < n; ++k) start = std::min(start, values[k]);
  return start;
}

// The lists of 8 to 16 values, the usual short ones, eight at a time: each
// list is folded by Kernel::part() into a Kernel::Part, without the
// reduction to one value that a minimum of its own would end with, and
// Kernel::finish() reduces eight of them together and stores their eight
// minima at out. Stops before the first list that is not one of them or not
// wholly before count, and returns how many it walked; out[0, 8) is written
// whenever that is one or more, Kernel::none() standing for the rest. k is
// the next case's index into at, and at[count] is readable.
template <class Kernel, bool near_end>
__attribute__((always_inline)) inline std::size_t walk_eight(const std::int32_t* at, std::size_t& k,
                                                             std::size_t count, std::int32_t* out) {
  typename Kernel::Part parts[8];
  for (auto& part : parts) Kernel::none(part);
  std::size_t j = 0;
#pragma GCC unroll 8
  for (; j < 8; ++j) {
    // As unsigned, a negative length is far past 16.
    const std::size_t n = static_cast<std::uint32_t>(at[k]);
    if (n - 8 > 8 || (near_end && k + n >= count)) break;
    Kernel::part(at + k + 1, n, parts[j]);
    k += n + 1;
  }
  if (j == 0) return 0;
  Kernel::finish(parts, out);
  return j;
}

// walk_eight(), with the test of the end made once for all eight lists
// where they cannot reach it.
template <class Kernel>
__attribute__((always_inline)) inline std::size_t walk_eight(const std::int32_t* at, std::size_t& k,
                                                             std::size_t count, std::int32_t* out) {
  constexpr std::size_t farthest = std::size_t{8} * (1 + 16);  // eight lists of 16
  if (count - k > farthest) return walk_eight<Kernel, false>(at, k, count, out);
  return walk_eight<Kernel, true>(at, k, count, out);
}

// As Walk, with *end readable. `counted`: whether `most` may stop it before
// the values run out.
template <class Kernel, bool counted>
__attribute__((always_inline)) inline std::size_t walk_cases(const std::int32_t*& at,
                                                             const std::int32_t* end,
                                                             std::int32_t* out, std::size_t most) {
  const auto count = static_cast<std::size_t>(end - at);
  std::size_t k = 0;  // at[k], the next case's length
  std::size_t walked = 0;
  for (;;) {
    // Uncounted, eight more answers always fit: the first list taken has
    // nine values or more after the walked cases' one or more each.
    if (static_cast<std::uint32_t>(at[k]) - 8 <= 8 && (!counted || most - walked >= 8)) {
      const std::size_t eight = walk_eight<Kernel>(at, k, count, out + walked);
      walked += eight;
      if (eight != 0) continue;
    }
    if (counted && walked == most) break;
    const auto n = static_cast<std::size_t>(std::max(at[k], 0));
    // Its last value not converted yet; at the end (n >= 0), no length either.
    if (k + n >= count) break;
    out[walked++] = Kernel::lowest(at + k + 1, n, ceiling);
    k += n + 1;
  }
  at += k;
  return walked;
}

// Walk with the primitives of Kernel: lowest(values, n, start) as Lowest,
// and part() and finish() as walk_eight() uses them, for a caller built for
// the kernel's target, into which they are always inlined.
template <class Kernel>
__attribute__((always_inline)) inline std::size_t walk_lists(const std::int32_t*& at,
                                                             const std::int32_t* end,
                                                             std::int32_t* out, std::size_t most) {
  // A case takes at least one value, so `most` matters only below their count.
  if (most >= static_cast<std::size_t>(end - at)) return walk_cases<Kernel, false>(at, end, out, 0);
  return walk_cases<Kernel, true>(at, end, out, most);
}

}  // namespace listmin::detail
