// trimatch's counter: each value's count in a case's other lists, in its mode.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bitmap_mode.hpp"
#include "counter_options.hpp"
#include "first_list.hpp"
#include "hashed_mode.hpp"
#include "indexed.hpp"
#include "indexed_mode.hpp"
#include "match.hpp"
#include "pairs.hpp"
#include "parts.hpp"
#include "threads/team.hpp"

namespace trimatch {

// How often each value of one case's first list occurs in its second and in
// its third list, found without visiting every triple of positions.
//
// A first list whose values span a range not much wider than the list is
// counted in a table indexed by value (indexed_mode.hpp), unless that table
// is past the cache and the range half as wide again as the list; one up to
// 32 times wider, by bitmaps of the range, a list filtering the next
// (bitmap_mode.hpp); any other in a hash table (hashed_mode.hpp), as every
// list is where the options say so.
class MatchCounter {
 public:
  explicit MatchCounter(const CounterOptions& options = {});

  // A case's first list, a run of values at a time (FirstList::add), then
  // start(); the lists that follow are then counted.
  void begin(std::int32_t expected) { first_.begin(expected); }
  void add_first(const std::int32_t* values, std::size_t n) { first_.add(values, n); }
  // With a team, a large table is set up and its matches looked up on its
  // threads as well, where that pays; the team is this case's only.
  void start(filter::Team* team = nullptr);

  // n values of the second (list 1) or third (list 2) list, a run at a
  // time. All of the second list comes before any of the third: a large
  // table counts the third list only for the values the second one holds.
  void count(int list, const std::int32_t* values, std::size_t n);

  // count() on several threads at once, for a table too large for the
  // cache: share(list, parts) once before a list is counted, then, for
  // each run of it, count_part(list, values, n, part, kept) for every part
  // from 0 to parts - 1, each on a thread of its own, all returned before
  // the next run's. Each part counts the values whose place in the table
  // it owns, a range of it that no other part writes; `kept` is the part's
  // own room for share_run values. share() returns false, and the list is
  // then counted by count(), where the table stays in the cache (a part
  // would read every value to count a few cheap ones) or cannot be cut.
  static constexpr std::size_t share_run = trimatch::share_run;
  bool share(int list, unsigned parts);
  // Lists of at least this many values are worth sharing.
  std::size_t share_from() const { return share_always_ ? 0 : std::size_t{1} << 18; }
  void count_part(int list, const std::int32_t* values, std::size_t n, unsigned part,
                  std::uint32_t* kept);

  // The case's matches, in first-list order, into `out`: an entry for each
  // distinct value with pairs of (second, third) positions holding it, and
  // a reference for each position, or run of equal positions, that holds
  // one.
  void matches_into(Matches& out);

 private:
  enum class Mode { indexed, bitmap, hashed };
  Mode mode_ = Mode::hashed;  // this case's
  bool may_index_;
  bool share_always_;
  detail::IndexedKernels kernels_;  // the indexed and bitmap modes' kernels chosen
  FirstList first_;
  Pairs pairs_;
  IndexedMode indexed_;
  BitmapMode bitmap_;
  HashedMode hashed_;
  Cuts cuts_;  // share()'s
};

}  // namespace trimatch
