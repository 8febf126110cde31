// trimatch's counter: the indexed and ranked modes' pairs of counts and their matches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "first_list.hpp"
#include "match.hpp"
#include "platform/table_memory.hpp"

namespace trimatch {

// A value's counts in the second and third lists at 2 * i and 2 * i + 1,
// i its offset in the range (indexed) or its rank (ranked). One table for
// both modes: a batch keeps only its largest.
struct Pairs {
  filter::Table<std::uint32_t> counts;
  std::size_t capacity = 0;  // counts allocated
  // Allocation for n counts, zeroed.
  void make(std::size_t n) { filter::fit_table(counts, capacity, n, 64); }
};

// A pair of counts whose value has had its entry made holds the entry's
// index + 1 and `made`, which no count reaches (a list holds fewer than
// 2^31 values).
constexpr std::uint32_t made = std::uint32_t{1} << 31;

// each_position() where position k's value is value(k) and its pair of
// counts pair(k). Only a matched position branches: whether a position
// matched is not predictable where many do.
template <class Value, class Pair>
void each_match(std::size_t n, const std::vector<FirstList::Run>& runs, Matches& out, Value value,
                Pair pair) {
  each_position(n, runs, out, [&](std::size_t k) {
    std::uint32_t* counts = pair(k);
    const std::uint64_t times = std::uint64_t{counts[0]} * counts[1];
    if (times == 0) return false;
    if (counts[1] != made) {
      counts[0] = out.entry(static_cast<std::int32_t>(value(k)), times) + 1;
      counts[1] = made;
    }
    out.refer(counts[0] - 1);
    return true;
  });
}

}  // namespace trimatch
