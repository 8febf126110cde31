// trimatch's counter by hash: a wide first list's counts in a table of buckets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "counter_options.hpp"
#include "first_list.hpp"
#include "hash_table.hpp"
#include "hashed.hpp"
#include "match.hpp"
#include "parts.hpp"

namespace trimatch {

// A random word of this run's, which no input can know.
std::uint64_t secret_word();

// Each value's counts beside it in a bucket of 64 bytes holding up to seven
// keys (hash_table.hpp), found by a universal hash of the value.
class HashedMode {
 public:
  // The hash the options fix, or a secret random one; the compare kernel
  // chosen now.
  explicit HashedMode(const CounterOptions& options);

  // The first list's values put in the table, each replaced by its slot.
  void start(FirstList& first);
  // n values of the second (column 0) or third (column 1) list.
  void count(std::size_t column, const std::int32_t* values, std::size_t n) {
    // A count can wrap only once this many values are counted.
    counted_[column] += n;
    kernels_.count(hash_, column, values, n, counted_[column] > UINT16_MAX);
  }
  // Cuts the buckets among the parts, unless the table stays in the cache
  // and `always` is not set, or no cut can be had; returns whether it did.
  bool share(Cuts& cuts, unsigned parts, bool always);
  // The values of values[0, n), at most share_run, that the part owns,
  // counted; kept is its room for them.
  void count_part(const Cuts& cuts, std::size_t column, const std::int32_t* values, std::size_t n,
                  unsigned part, std::uint32_t* kept);
  void matches_into(const FirstList& first, Matches& out);

 private:
  detail::HashTable hash_;
  std::size_t counted_[2] = {};  // values counted, by list
  std::size_t rotate_ = 0;       // the first part's first bucket, shared
  detail::HashedKernels kernels_;
};

}  // namespace trimatch
