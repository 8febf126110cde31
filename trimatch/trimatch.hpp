#pragma once

#include <cstdint>
#include <vector>

#include "input.hpp"
#include "output.hpp"

namespace trimatch {

inline void prefetch(const void* p) {
#if defined(__GNUC__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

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
  void count_second(std::int32_t value) { bump(locate(value), &Slot::second); }
  void count_third(std::int32_t value) { bump(locate(value), &Slot::third); }
  // The same for n values at once of the second (list 1) or third (list 2)
  // list, their slots fetched together: with the first list's slots
  // remembered, one case of three 1M-value lists takes 135 ms instead of 310.
  void count(int list, const std::int32_t* values, std::size_t n) {
    bump_all(values, n, list == 1 ? &Slot::second : &Slot::third);
  }

  // The number of (second, third) position pairs that hold `value`, for a
  // value of the first list.
  std::uint64_t pairs(std::int32_t value) const;
  // The same for the value at `position` of the first list, without a search.
  // Positions asked for in order: the slot a few positions on is fetched
  // meanwhile (on three 1M-value lists, 4% less time).
  std::uint64_t pairs_at(std::size_t position) const {
    if (position + 16 < where_.size()) prefetch(&slots_[where_[position + 16]]);
    const Slot& slot = slots_[where_[position]];
    return std::uint64_t{slot.second - 1} * slot.third;
  }

 private:
  // Twelve bytes, not sixteen with a flag of its own: on one case of three
  // 1M-value lists, 5% less time and 40 MiB at peak instead of 48.
  struct Slot {
    std::int32_t key;
    std::uint32_t second;  // 1 + the count in a used slot, 0 in a free one
    std::uint32_t third;   // a list holds fewer than 2^31 values
    bool used() const { return second != 0; }
  };

  std::size_t home(std::int32_t key) const {
    // The finaliser of MurmurHash3 over the key and a secret seed: every bit
    // of the key reaches the top bits that pick the slot, so that no chosen
    // set of values can make the probes long.
    std::uint64_t h = static_cast<std::uint32_t>(key) ^ seed_;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return static_cast<std::size_t>(h >> shift_);
  }
  // The slot that holds `key`, or the free slot where it would go, from `at`.
  std::size_t probe(std::size_t at, std::int32_t key) const {
    const std::size_t mask = slots_.size() - 1;
    while (slots_[at].used() && slots_[at].key != key) at = (at + 1) & mask;
    return at;
  }
  std::size_t locate(std::int32_t key) const { return probe(home(key), key); }
  void bump(std::size_t at, std::uint32_t Slot::*field) {
    Slot& slot = slots_[at];
    if (slot.used()) ++(slot.*field);
  }
  void bump_all(const std::int32_t* values, std::size_t n, std::uint32_t Slot::*field);

  std::vector<Slot> slots_;           // open addressing, linear probing, at most half full
  std::vector<std::uint32_t> where_;  // the slot of each first-list position
  std::uint64_t seed_;
  unsigned shift_ = 64;
};

}  // namespace trimatch
