// trimatch's counter: a case's first list as stored, runs of equal values merged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "indexed.hpp"
#include "match.hpp"
#include "platform/table_memory.hpp"

namespace trimatch {

class FirstList {
 public:
  // A stored value that stands for `more` positions past it, the same value.
  struct Run {
    std::uint32_t at;    // in the stored values
    std::uint32_t more;  // positions
  };

  explicit FirstList(detail::HasRun has_run) : has_run_(has_run) {}

  // A case's list, a run of values at a time, in order: `expected` values
  // are announced, and room is made ahead for at most 2^20 of them, 4 MiB,
  // so that a length that lies costs little.
  void begin(std::int32_t expected);
  void add(const std::int32_t* values, std::size_t n) {
    if (n == 0) return;
    if (capacity_ - size_ < n) grow(size_ + n);
    if (merge_runs_ && repeats(values, n)) {
      add_runs(values, n);
      return;
    }
    std::memcpy(where_.get() + size_, values, n * sizeof *values);  // the same bits
    size_ += n;
    run_ = n >= 2 && values[n - 1] == values[n - 2] ? 2 : 1;
  }

  // The values stored; the hashed mode replaces each by its slot.
  std::uint32_t* data() { return where_.get(); }
  const std::uint32_t* data() const { return where_.get(); }
  std::size_t size() const { return size_; }
  const std::vector<Run>& runs() const { return runs_; }
  // Whether runs are merged: not in a list of at most direct_first values,
  // whose matches are kept as small cases' are, a record each.
  bool merges_runs() const { return merge_runs_; }

 private:
  // On huge pages once large, like the tables.
  filter::Table<std::uint32_t> where_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  void grow(std::size_t at_least);
  // Runs of three equal values or more are stored as one: a list of one
  // value repeated costs nothing by its length.
  std::vector<Run> runs_;
  std::size_t run_ = 0;  // equal values at the end of the list so far
  static constexpr std::int32_t direct_first = 256;
  bool merge_runs_ = false;
  // Whether values[0, n) hold a run to merge, or may continue one: runs of
  // two, which stay as they are, are common in a narrow range.
  bool repeats(const std::int32_t* values, std::size_t n) const {
    return (size_ != 0 && static_cast<std::uint32_t>(values[0]) == where_[size_ - 1]) ||
           has_run_(values, n);
  }
  void add_runs(const std::int32_t* values, std::size_t n);
  detail::HasRun has_run_;
};

// The matches of n positions in order, match(k) entering position k's and
// returning whether it has any; `runs` (ascending) say which stand for more
// positions.
template <class Match>
void each_position(std::size_t n, const std::vector<FirstList::Run>& runs, Matches& out,
                   Match match) {
  std::size_t k = 0;
  for (const FirstList::Run& run : runs) {
    for (; k < run.at; ++k) match(k);
    if (match(k)) out.repeat(run.more);
    ++k;
  }
  for (; k < n; ++k) match(k);
}

}  // namespace trimatch
