#pragma once

#include <cstdint>
#include <vector>

#include "input.hpp"
#include "output.hpp"

namespace trimatch {

// Reads a batch (a case count, then per case three lengths and three lists)
// and writes every value common to the three lists of a case, once per
// combination of positions that holds it, in first-list order, each followed
// by a blank, case after case, on one line.
void answer_batch(filter::TokenReader& in, filter::ReportWriter& out);

// How often each value of one case's first list occurs in its second and in
// its third list, found without visiting every triple of positions.
class MatchCounter {
 public:
  MatchCounter();

  // A case's first list, in order; the lists that follow are then counted.
  void start(const std::vector<std::int32_t>& first);
  void count_second(std::int32_t value) { bump(value, &Slot::second); }
  void count_third(std::int32_t value) { bump(value, &Slot::third); }

  // The number of (second, third) position pairs that hold `value`, for a
  // value of the first list.
  std::uint64_t pairs(std::int32_t value) const;

 private:
  struct Slot {
    std::int32_t key;
    bool used;
    std::uint32_t second;  // a list holds fewer than 2^31 values
    std::uint32_t third;
  };

  // The slot that holds `key`, or the free slot where it would go.
  std::size_t locate(std::int32_t key) const;
  void bump(std::int32_t value, std::uint32_t Slot::*field) {
    Slot& slot = slots_[locate(value)];
    if (slot.used) ++(slot.*field);
  }

  std::vector<Slot> slots_;  // open addressing, linear probing, at most half full
  std::uint64_t seed_;
  unsigned shift_ = 64;
};

}  // namespace trimatch
