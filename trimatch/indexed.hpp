// The counter's kernels over runs of values: a first list's range and
// runs of equal values, the indexed mode's counts on tables that stay in
// the cache, a part's share of a list among threads and the values a
// bitmap holds (the filters): what each does. The portable ones
// (trimatch_kernels.hpp) are what the others finish with.
#pragma once

#include <cstddef>
#include <cstdint>

namespace trimatch::detail {

// The least and greatest of n > 0 values (taken as signed).
using Range = void (*)(const std::uint32_t* values, std::size_t n, std::int32_t& low,
                       std::int32_t& high);
// Whether values[0, n) hold three equal values in a row.
using HasRun = bool (*)(const std::int32_t* values, std::size_t n);
// The count of each value v at counts[2 * min(v - base, spare)].
using CountIndexed = void (*)(std::uint32_t* counts, const std::int32_t* values, std::size_t n,
                              std::uint32_t base, std::uint32_t spare);

// The values v of values[0, n) with v - low < width (modulo 2^32, width at
// most 2^32), in order, into kept, which may be values itself or hold n
// values; returns how many. A part's share of a list is found this way, by
// every part.
using KeepWithin = std::size_t (*)(const std::uint32_t* values, std::size_t n, std::uint32_t low,
                                   std::uint64_t width, std::uint32_t* kept);

// The values v of values[0, n) whose offset d = v - base is at most span
// and whose bit d is set in live (bit d % 64 of live[d / 64]), in order,
// into kept, as KeepWithin keeps them: the bitmap mode's values that pass
// a bitmap. Past the cache (span / 8
// over 256 KiB), the words of the values a little way on are fetched
// meanwhile.
using KeepLive = std::size_t (*)(const std::uint32_t* values, std::size_t n, std::uint32_t base,
                                 std::uint32_t span, const std::uint64_t* live,
                                 std::uint32_t* kept);

struct IndexedKernels {
  Range range;
  HasRun has_run;
  CountIndexed count;
  KeepWithin keep_within;
};

// The values of values[0, n) that keep(value) holds to, in order, into kept
// (which may be values itself); returns how many. Every value is written
// and only those kept counted: no branch on which are, which the values do
// not let a processor predict.
template <class Value, class Keep>
std::size_t keep_if(const Value* values, std::size_t n, std::uint32_t* kept, Keep keep) {
  std::size_t m = 0;
  for (std::size_t k = 0; k < n; ++k) {
    kept[m] = static_cast<std::uint32_t>(values[k]);
    m += static_cast<std::size_t>(keep(values[k]));
  }
  return m;
}

}  // namespace trimatch::detail
