// The counter's indexed mode, on tables that stay in the cache: what its
// kernels do, and the portable ones, which the others finish with.
#pragma once

#include <cstddef>
#include <cstdint>

namespace trimatch::detail {

// The least and greatest of n > 0 values (taken as signed).
using Range = void (*)(const std::uint32_t* values, std::size_t n, std::int32_t& low,
                       std::int32_t& high);
// The count of each value v at counts[2 * min(v - base, spare)].
using CountIndexed = void (*)(std::uint32_t* counts, const std::int32_t* values, std::size_t n,
                              std::uint32_t base, std::uint32_t spare);

struct IndexedKernels {
  Range range;
  CountIndexed count;
};

void range_portable(const std::uint32_t* values, std::size_t n, std::int32_t& low,
                    std::int32_t& high);
void count_indexed_portable(std::uint32_t* counts, const std::int32_t* values, std::size_t n,
                            std::uint32_t base, std::uint32_t spare);

}  // namespace trimatch::detail
