// What the token reader takes converted values from besides its own block:
// runs of them in input order, then the input's bytes from where they stop.
// The chunk feed is one, reading a file on several threads; the reader
// knows it only as this.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/byte_source.hpp"

namespace filter {

// The most values the reader hands out in one run, however they were
// converted, and how many past a run's end may be read, of no meaning.
inline constexpr std::size_t longest_run = 4096;
inline constexpr std::size_t ahead_readable = 16;

// A fold of values into one that a batch hands to a feed, as it takes the
// least of a long list: the feed folds each run where it converts it, so
// that a caller taking a whole run need not read its values again.
using FoldStep = std::int32_t (*)(const std::int32_t* values, std::size_t n, std::int32_t from);
struct Fold {
  FoldStep step = nullptr;
  std::int32_t from = 0;  // the fold of no values
};

class RunFeed {
 public:
  struct Run {
    const std::int32_t* values;  // ahead_readable more are readable
    std::size_t count;
    // Whether the next run follows this one; if not, the rest of the input
    // is rest()'s.
    bool whole;
    // Whether `fold` is the feed's fold of all of `values`.
    bool folded;
    std::int32_t fold;
  };

  virtual ~RunFeed() = default;

  // The next run, waiting for it. Not called again once a run is not
  // whole; the run before it is given back.
  virtual const Run& next() = 0;
  // From now on the runs begun are folded, if the feed was given a fold:
  // the batch asks once its lists run long, so that short ones pay nothing.
  virtual void ask_fold() = 0;
  // The batch holds at least `tokens` more from `run`'s first on: a feed
  // may read that far ahead without passing the batch's end.
  virtual void expect(const Run& run, std::uint64_t tokens) {
    (void)run;
    (void)tokens;
  }

  // Once a run is not whole: the input's bytes from where it stopped, read
  // a byte at a time.
  virtual ByteSource& rest() = 0;
  // Where the rest begins, in bytes from the feed's start.
  virtual std::uint64_t rest_from() const = 0;
  // The byte before the rest, '\n' if there is none.
  virtual char byte_before_rest() const = 0;
  // The newlines before the rest, for a diagnostic: false, with errno set
  // (0 when the input now ends before the rest), when they cannot be told.
  virtual bool newlines_before_rest(std::uint64_t& newlines) const = 0;
  // Where the first `tokens` values of `run` end in the input, each with
  // the byte after it, in bytes from the feed's start.
  virtual std::uint64_t after(const Run& run, std::size_t tokens) const = 0;
};

}  // namespace filter
