// trimatch's counter: how often each value of a case's first list occurs in
// its second and third lists, by value, by rank or by a secret hash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "bits.hpp"
#include "counter_memory.hpp"
#include "hash_table.hpp"
#include "hashed.hpp"
#include "indexed.hpp"
#include "match.hpp"
#include "team.hpp"

namespace trimatch {

// How often each value of one case's first list occurs in its second and in
// its third list, found without visiting every triple of positions.
//
// A first list whose values span a range not much wider than the list is
// counted in a table indexed by value; one up to sixteen times wider, in a
// table of its distinct values, found by their rank in a bitmap of the
// range; any other in a hash table of 64-byte buckets, each holding up to
// seven keys and their counts.
class MatchCounter {
 public:
  // A secret random hash; first lists of a narrow range, or one up to
  // sixteen times wider, are indexed by value or by rank instead.
  MatchCounter();
  // A fixed hash, multiplier * x + offset scaled to the bucket count by its
  // top bits, for the tests and fuzzers, which choose it to make buckets
  // overflow; every list goes through the hash table unless `may_index`.
  MatchCounter(std::uint64_t multiplier, std::uint64_t offset, bool may_index = false);

  // A case's first list, a run of values at a time, in order (`expected`
  // values are announced, and room is made ahead for at most 2^20 of them,
  // 4 MiB, so a length that lies costs little), then start(); the lists
  // that follow are then counted.
  void begin(std::int32_t expected);
  void add_first(const std::int32_t* values, std::size_t n) {
    if (n == 0) return;
    if (where_capacity_ - where_size_ < n) grow_where(where_size_ + n);
    if (merge_runs_ && repeats(values, n)) {
      add_runs(values, n);
      return;
    }
    std::memcpy(where_.get() + where_size_, values, n * sizeof *values);  // the same bits
    where_size_ += n;
    run_ = n >= 2 && values[n - 1] == values[n - 2] ? 2 : 1;
  }
  // With a team, a large table is set up and its matches looked up on its
  // threads as well, where that pays; the team is this case's only.
  void start(filter::Team* team = nullptr);
  // Whether every list must go through the hash table (a fixed hash
  // without `may_index`): then answer_batch answers no small case directly
  // either.
  bool hashes_every_list() const { return !may_index_; }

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
  static constexpr std::size_t share_run = std::size_t{1} << 14;
  bool share(int list, unsigned parts);
  // Lists of at least this many values are worth sharing.
  std::size_t share_from() const { return share_from_; }
  // For the tests: every list shared, however short, whatever the table.
  void share_always() { share_from_ = 0; }
  void count_part(int list, const std::int32_t* values, std::size_t n, unsigned part,
                  std::uint32_t* kept);

  // The case's matches, in first-list order, into `out`: an entry for each
  // distinct value with pairs of (second, third) positions holding it, and
  // a reference for each position, or run of equal positions, that holds
  // one.
  void matches_into(Matches& out);

  // A stored value of the first list that stands for `more` positions past
  // it, the same value.
  struct Run {
    std::uint32_t at;    // in the stored values
    std::uint32_t more;  // positions
  };

  // How many values ahead lookups are fetched in tables too large for the
  // cache.
  static constexpr std::size_t fetch_ahead = detail::fetch_ahead;

 private:
  template <class Use>
  void each_ranked(const std::uint32_t* values, std::size_t n, Use use) const;
  void count_ranked(std::size_t column, const std::int32_t* values, std::size_t n);
  // count() on the hash table or the ranks: apart, so that a small indexed
  // case does not pay for their set-up.
  void count_other(std::size_t column, const std::int32_t* values, std::size_t n);
  // matches_into() on the ranks or the hash table, apart for the same reason.
  void matches_other(Matches& out);
  std::size_t matches_direct(Match* out) const;

  enum class Mode { indexed, ranked, hashed };
  Mode mode_ = Mode::hashed;  // this case's
  bool may_index_;            // only with the secret hash

  // Indexed: the counts of value base_ + d at 2 * d, 2 * d + 1, for d up to
  // span_; any value outside lands on the spare pair after them. Values of
  // the range outside the first list are counted too, and never read.
  // Ranked: the counts of the r-th distinct value of the range at 2 * r,
  // 2 * r + 1, where r counts the bits below d's in a bitmap of the values
  // present; any other value lands on the spare pair, spare_.
  filter::Table<std::uint32_t> direct_;
  std::size_t direct_capacity_ = 0;  // counts allocated
  std::uint32_t base_ = 0;
  std::uint32_t span_ = 0;
  struct Word {
    std::uint64_t bits;  // values base_ + 64 * w + j present, a bit each
    std::uint64_t rank;  // bits set in the words before
  };
  filter::Table<Word> words_;
  std::size_t words_capacity_ = 0;
  std::size_t spare_ = 0;
  std::size_t ranked_pair(std::uint32_t value) const {
    const std::uint32_t d = value - base_;
    const std::uint32_t e = d <= span_ ? d : 0;
    const Word& word = words_[e / 64];
    const std::uint64_t through = word.bits & ((std::uint64_t{2} << (e % 64)) - 1);
    const bool present = d <= span_ && (word.bits >> (e % 64) & 1) != 0;
    return present ? static_cast<std::size_t>(word.rank + detail::popcount(through) - 1) : spare_;
  }
  void start_indexed();
  void start_ranked();
  void start_hashed();
  // Ranked, in a large table: the values of the range still of use, a bit
  // each, as in Word::bits: those of the first list, then those the second
  // holds as well, then those with pairs. Tested first, in a bitmap that
  // stays in the cache, they spare the rank and the counts' lookup of every
  // other value.
  filter::Table<std::uint64_t> live_;
  std::size_t live_capacity_ = 0;
  // The live values of a run, kept here rather than on the stack, which
  // may be small.
  static constexpr std::size_t kept_run = 4096;
  std::unique_ptr<std::uint32_t[]> kept_;
  std::uint32_t* kept_buffer() {
    if (!kept_) kept_.reset(new std::uint32_t[kept_run]);
    return kept_.get();
  }
  int narrowed_ = 0;  // by how many of the second and third lists
  void narrow_live();
  // share()'s cuts: part p owns the keys from bounds_[p] up to
  // bounds_[p + 1] (a value's offset in the range, indexed or ranked; its
  // home bucket's distance from rotate_ on, hashed).
  std::vector<std::size_t> bounds_;
  std::size_t rotate_ = 0;
  filter::Team* team_ = nullptr;  // this case's, if any
  // job(part, parts) on every thread of the team; job(0, 1) without one.
  void in_parts(const std::function<void(unsigned, unsigned)>& job);
  // A part's live values of a window of the first list, in two turns.
  static constexpr std::size_t window_part = std::size_t{1} << 18;
  std::size_t share_from_ = std::size_t{1} << 18;
  template <class Key>
  std::size_t keep_owned(const std::int32_t* values, std::size_t n, unsigned part, Key key,
                         std::uint32_t* kept) const;
  std::size_t keep_offsets(const std::int32_t* values, std::size_t n, unsigned part,
                           std::uint32_t* kept) const;
  void count_indexed(std::size_t column, const std::int32_t* values, std::size_t n);
  std::size_t keep_live(const std::uint32_t* values, std::size_t n, std::uint32_t* kept) const;

  detail::HashTable hash_;
  std::size_t counted_[2] = {};  // hashed: values counted, by list
  // The first list's values until start(); then, hashed, the slot of each
  // position. On huge pages once large, like the tables.
  filter::Table<std::uint32_t> where_;
  std::size_t where_size_ = 0;
  std::size_t where_capacity_ = 0;
  void grow_where(std::size_t at_least);
  // Runs of three equal values or more are stored as one (Run): a first
  // list of one value repeated costs nothing by its length.
  std::vector<Run> runs_;
  std::size_t run_ = 0;  // equal values at the end of the list so far
  // Whether runs are merged: not in a first list of at most direct_first
  // values, whose matches are kept as small cases' are, a record each.
  static constexpr std::int32_t direct_first = 256;
  bool merge_runs_ = false;
  // Whether values[0, n) hold a run to merge, or may continue one: runs of
  // two, which stay as they are, are common in a narrow range.
  bool repeats(const std::int32_t* values, std::size_t n) const {
    return (where_size_ != 0 && static_cast<std::uint32_t>(values[0]) == where_[where_size_ - 1]) ||
           indexed_.has_run(values, n);
  }
  void add_runs(const std::int32_t* values, std::size_t n);
  const std::uint32_t* first_begin() const { return where_.get(); }
  const std::uint32_t* first_end() const { return where_.get() + where_size_; }
  detail::HashedKernels hashed_;    // the compare chosen
  detail::IndexedKernels indexed_;  // the indexed mode's kernels chosen
};

}  // namespace trimatch
