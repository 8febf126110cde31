// trimatch's counter by value: a narrow first list's counts, indexed by offset.
#pragma once

#include <cstddef>
#include <cstdint>

#include "first_list.hpp"
#include "indexed.hpp"
#include "match.hpp"
#include "pairs.hpp"
#include "parts.hpp"

namespace trimatch {

// The counts of value base + d at 2 * d, 2 * d + 1 of the pairs, for d up
// to span; any value outside lands on the spare pair after them. Values of
// the range outside the first list are counted too, and never read. The
// pairs are not the mode's own: a const call may count in them.
class IndexedMode {
 public:
  IndexedMode(const detail::IndexedKernels& kernels, Pairs& pairs)
      : kernels_(kernels), pairs_(pairs) {}

  // A first list of values from base to base + span.
  void start(std::uint32_t base, std::uint32_t span);
  // n values of the second (column 0) or third (column 1) list.
  void count(std::size_t column, const std::int32_t* values, std::size_t n) const;
  // Cuts the range among the parts, unless the table stays in the cache
  // and `always` is not set; returns whether it did.
  bool share(Cuts& cuts, unsigned parts, bool always) const;
  // The values of values[0, n), at most share_run, that the part owns,
  // counted; kept is its room for them.
  void count_part(const Cuts& cuts, std::size_t column, const std::int32_t* values, std::size_t n,
                  unsigned part, std::uint32_t* kept) const {
    count(column, reinterpret_cast<const std::int32_t*>(kept),  // the same bits
          cuts.keep_offsets(kernels_.keep_within, base_, values, n, part, kept));
  }
  void matches_into(const FirstList& first, Matches& out) const;

 private:
  std::size_t matches_direct(const FirstList& first, Match* out) const;

  detail::IndexedKernels kernels_;
  Pairs& pairs_;
  std::uint32_t base_ = 0;
  std::uint32_t span_ = 0;
};

}  // namespace trimatch
