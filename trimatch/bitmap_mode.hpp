// trimatch's counter by bitmaps: a sparse first list's matches filtered by bits first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "bits.hpp"
#include "first_list.hpp"
#include "indexed.hpp"
#include "match.hpp"
#include "platform/table_memory.hpp"
#include "repeats.hpp"
#include "threads/team.hpp"

namespace trimatch {

// A bit for each value of the range, d its offset from base: the first
// list's values; of those, the second list's, each value's copies past its
// first kept apart (Repeats); of those, the third's, likewise. Only the
// values that pass a bitmap go on to the next, so counts are kept only for
// values that all three lists hold, found by their rank in the last bitmap
// once it is whole.
class BitmapMode {
 public:
  // The kernels chosen; the repeats hashed by `secret`.
  BitmapMode(const detail::IndexedKernels& kernels, detail::KeepLive filter, std::uint64_t secret)
      : kernels_(kernels), filter_(filter), secret_(secret) {}

  // A first list of values from base to base + span. With a team, a large
  // bitmap is set and its matches found on its threads as well, and any
  // bitmap with `always`.
  void start(std::uint32_t base, std::uint32_t span, const FirstList& first, filter::Team* team,
             bool always);
  // n values of the second (column 0) or third (column 1) list, all of the
  // second before any of the third.
  void count(std::size_t column, const std::int32_t* values, std::size_t n);
  void matches_into(const FirstList& first, Matches& out);

 private:
  std::size_t words() const { return std::size_t{span_} / 64 + 1; }
  bool on_team() const;
  void set_first(const FirstList& first);
  void third_begins();
  void rank_last();
  // The last bitmap's ranks, the bits set in the words before, kept in the
  // second list's room, which is of no more use by then.
  std::uint32_t* ranks() const { return reinterpret_cast<std::uint32_t*>(held_[1].get()); }
  std::uint32_t rank(std::uint32_t d) const {
    const std::uint64_t word = held_[0][d / 64];
    return ranks()[d / 64] + detail::popcount(word & ((std::uint64_t{2} << (d % 64)) - 1)) - 1;
  }
  template <class Match>
  bool match_windows(const FirstList& first, Match match);

  detail::IndexedKernels kernels_;
  detail::KeepLive filter_;
  std::uint64_t secret_;
  std::uint32_t base_ = 0;
  std::uint32_t span_ = 0;
  // held_[0]: the first list's values, then, from the third list on, the
  // third's among the second's; held_[1]: the second's among the first's.
  filter::Table<std::uint64_t> held_[2];
  std::size_t held_capacity_[2] = {};
  bool third_ = false;  // held_[0] is the third list's
  Repeats repeats_[2];
  // Once a list's repeats outnumber half the bitmap's words, a bitmap of
  // the values held twice or more, the second copy of each counted there
  // rather than in the repeats, which then grow with the third copies
  // only: a list that holds each value twice costs a bitmap, not a table
  // of every value.
  filter::Table<std::uint64_t> twice_[2];
  std::size_t twice_capacity_[2] = {};
  bool twice_on_[2] = {};
  // By a value's rank in the last bitmap, its copies past the first in the
  // second and third lists, then, once its entry is made, the entry + 1
  // and `made`.
  filter::Table<std::uint32_t> more_;
  std::size_t more_capacity_ = 0;
  // The values of a run that pass, and their repeats, kept here rather
  // than on the stack, which may be small.
  static constexpr std::size_t kept_run = 4096;
  std::unique_ptr<std::uint32_t[]> kept_;
  // A part's passing positions of a window of the first list, in two turns.
  static constexpr std::size_t window_part = std::size_t{1} << 18;
  filter::Team* team_ = nullptr;  // this case's, if any
  bool always_ = false;           // every bitmap on the team
};

}  // namespace trimatch
