#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "cpu.hpp"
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

namespace detail {

// Which of four keys (16-byte aligned) equal `key`, a bit each, with no
// branch.
inline unsigned matches_portable(const std::int32_t* keys, std::int32_t key) {
  unsigned mask = 0;
  for (unsigned j = 0; j < 4; ++j) mask |= unsigned{keys[j] == key} << j;
  return mask;
}

// The compare a MatchCounter uses: matches_sse2 (matches_sse2.hpp) where
// `usable` has SSE2, else matches_portable.
enum class Compare { portable, sse2 };
Compare choose_compare(const filter::cpu::Features& usable);

// The high half of the 128-bit product h * n, for n < 2^32, from 64-bit
// products alone: exact, as the low word's carry is added before the shift.
constexpr std::uint64_t high_product_portable(std::uint64_t h, std::uint32_t n) {
  return ((h >> 32) * n + (((h & 0xffffffff) * n) >> 32)) >> 32;
}

constexpr std::uint64_t high_product(std::uint64_t h, std::uint32_t n) {
#if defined(__SIZEOF_INT128__)
  return static_cast<std::uint64_t>((static_cast<unsigned __int128>(h) * n) >> 64);
#else
  return high_product_portable(h, n);
#endif
}

}  // namespace detail

// How often each value of one case's first list occurs in its second and in
// its third list, found without visiting every triple of positions.
class MatchCounter {
 public:
  MatchCounter();
  // A fixed hash, multiplier * x + offset scaled to the bucket count by its
  // top bits, for the tests, which choose it to make buckets overflow.
  MatchCounter(std::uint64_t multiplier, std::uint64_t offset);

  // A case's first list, a run of values at a time, in order (`expected`
  // values are announced, and room is made ahead for at most 2^20 of them,
  // 4 MiB, so a length that lies costs little), then start(); the lists
  // that follow are then counted.
  void begin(std::int32_t expected);
  void add_first(const std::int32_t* values, std::size_t n) {
    const auto* bits = reinterpret_cast<const std::uint32_t*>(values);  // the same bits
    where_.insert(where_.end(), bits, bits + n);
  }
  void start();
  std::size_t first_size() const { return where_.size(); }

  void count_second(std::int32_t value) { count(1, &value, 1); }
  void count_third(std::int32_t value) { count(2, &value, 1); }
  // The same for n values at once of the second (list 1) or third (list 2)
  // list, their buckets fetched ahead of use.
  void count(int list, const std::int32_t* values, std::size_t n);

  // The number of (second, third) position pairs that hold `value`, for a
  // value of the first list.
  std::uint64_t pairs(std::int32_t value) const;
  // The value at `position` of the first list, and its number of pairs,
  // without a search. Positions asked for in order: the bucket a few
  // positions on is fetched meanwhile (on three 1M-value lists, 4% less time).
  std::int32_t value_at(std::size_t position) const {
    const std::uint32_t at = where_[position];
    return buckets_[at / width].keys[at % width];
  }
  std::uint64_t pairs_at(std::size_t position) const {
    if (position + 16 < where_.size()) prefetch(&buckets_[where_[position + 16] / width]);
    const std::uint32_t at = where_[position];
    const std::uint32_t* counts = buckets_[at / width].counts[at % width];
    return std::uint64_t{counts[0]} * counts[1];
  }

 private:
  static constexpr unsigned width = 4;  // keys a bucket

  // A bucket is one cache line: a lookup reads one line, compares its four
  // keys at once and bumps a count in the same line, with no branch on
  // whether the value was found: a miss bumps the spare counts[width].
  // Keys fill a bucket in order and are never removed, so a free key (0)
  // that matches lies after any used one that does, and bumping it is
  // harmless: its counts are never read.
  struct alignas(64) Bucket {
    std::int32_t keys[width];
    std::uint32_t counts[width + 1][2];  // in the second and third lists (< 2^31 values each)
    std::uint32_t used;                  // keys in use; a full bucket sends the search on
    std::uint32_t spare;
  };
  static_assert(sizeof(Bucket) == 64, "a bucket is one cache line");

  struct Free {
    void operator()(Bucket* b) const;
  };

  std::size_t home(std::int32_t key) const {
    // Multiply-add over a secret random multiplier and offset, a universal
    // hash, so that no set of values chosen without the secret can make the
    // searches long; its top bits scaled to the bucket count, which need not
    // be a power of two, so the table is never up to twice the size it needs
    // (one 1M-value list: 40 MiB at peak instead of 44, in the same time).
    const std::uint64_t h = multiplier_ * static_cast<std::uint32_t>(key) + offset_;
    return static_cast<std::size_t>(
        detail::high_product(h, static_cast<std::uint32_t>(buckets_used_)));  // < 2^30 buckets
  }
  std::size_t next(std::size_t at) const { return at + 1 == buckets_used_ ? 0 : at + 1; }
  // The work of start(), count() and pairs(), with the chosen compare
  // (trimatch.cpp), chosen once a call.
  template <class Kernel>
  void start_with();
  template <class Kernel>
  void count_with(std::size_t column, const std::int32_t* values, std::size_t n);
  template <class Kernel>
  void bump_on(std::size_t at, std::size_t column, std::int32_t key);
  template <class Kernel>
  std::uint64_t pairs_with(std::int32_t value) const;

  std::unique_ptr<Bucket[], Free> buckets_;
  std::size_t capacity_ = 0;      // buckets allocated
  std::size_t buckets_used_ = 1;  // this case's
  // The first list's values until start(), then the slot of each position:
  // width * bucket + key index.
  std::vector<std::uint32_t> where_;
  std::uint64_t multiplier_;  // odd
  std::uint64_t offset_;
  detail::Compare compare_;
};

}  // namespace trimatch
