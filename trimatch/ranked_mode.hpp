// trimatch's counter by rank: a sparse first list's counts, found by rank in a bitmap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "bits.hpp"
#include "first_list.hpp"
#include "indexed.hpp"
#include "match.hpp"
#include "pairs.hpp"
#include "parts.hpp"
#include "platform/table_memory.hpp"
#include "threads/team.hpp"

namespace trimatch {

// The counts of the r-th distinct value of the range at 2 * r, 2 * r + 1 of
// the pairs, where r counts the bits below d's in a bitmap of the values
// present, d a value's offset from base; any other value lands on the spare
// pair. The pairs are not the mode's own: a const call may count in them.
class RankedMode {
 public:
  RankedMode(const detail::IndexedKernels& kernels, detail::KeepLive filter, Pairs& pairs)
      : kernels_(kernels), filter_(filter), pairs_(pairs) {}

  // A first list of values from base to base + span. With a team, a large
  // table is set up and its matches looked up on its threads as well, and
  // any table with `always`.
  void start(std::uint32_t base, std::uint32_t span, const FirstList& first, filter::Team* team,
             bool always);
  // n values of the second (column 0) or third (column 1) list.
  void count(std::size_t column, const std::int32_t* values, std::size_t n);
  // Cuts the range among the parts, unless the table stays in the cache
  // and `always` is not set; returns whether it did.
  bool share(Cuts& cuts, int list, unsigned parts, bool always);
  // The values of values[0, n), at most share_run, that the part owns,
  // counted; kept is its room for them.
  void count_part(const Cuts& cuts, std::size_t column, const std::int32_t* values, std::size_t n,
                  unsigned part, std::uint32_t* kept) const;
  void matches_into(const FirstList& first, Matches& out);

 private:
  struct Word {
    std::uint64_t bits;  // values base_ + 64 * w + j present, a bit each
    std::uint64_t rank;  // bits set in the words before
  };
  std::size_t ranked_pair(std::uint32_t value) const {
    const std::uint32_t d = value - base_;
    const std::uint32_t e = d <= span_ ? d : 0;
    const Word& word = words_[e / 64];
    const std::uint64_t through = word.bits & ((std::uint64_t{2} << (e % 64)) - 1);
    const bool present = d <= span_ && (word.bits >> (e % 64) & 1) != 0;
    return present ? static_cast<std::size_t>(word.rank + detail::popcount(through) - 1) : spare_;
  }
  template <class Use>
  void each_ranked(const std::uint32_t* values, std::size_t n, Use use) const;
  void set_bits(const FirstList& first);
  void narrow_live();
  std::size_t keep_live(const std::uint32_t* values, std::size_t n, std::uint32_t* kept) const {
    return filter_(values, n, base_, span_, live_.get(), kept);
  }
  template <class Match>
  bool match_windows(const FirstList& first, Match match);

  detail::IndexedKernels kernels_;
  detail::KeepLive filter_;
  Pairs& pairs_;
  std::uint32_t base_ = 0;
  std::uint32_t span_ = 0;
  filter::Table<Word> words_;
  std::size_t words_capacity_ = 0;
  std::size_t spare_ = 0;
  // In a large table, the values of the range still of use, a bit each, as
  // in Word::bits: those of the first list, then those the second holds as
  // well, then those with pairs. Tested first, in a bitmap that stays in
  // the cache, they spare the rank and the counts' lookup of every other
  // value.
  filter::Table<std::uint64_t> live_;
  std::size_t live_capacity_ = 0;
  int narrowed_ = 0;  // by how many of the second and third lists
  // The live values of a run, kept here rather than on the stack, which
  // may be small.
  static constexpr std::size_t kept_run = 4096;
  std::unique_ptr<std::uint32_t[]> kept_;
  std::uint32_t* kept_buffer() {
    if (!kept_) kept_.reset(new std::uint32_t[kept_run]);
    return kept_.get();
  }
  // A part's live values of a window of the first list, in two turns.
  static constexpr std::size_t window_part = std::size_t{1} << 18;
  filter::Team* team_ = nullptr;  // this case's, if any
  bool always_ = false;           // every table on the team
};

}  // namespace trimatch
