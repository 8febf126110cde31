// Reading a batch: the integer tokens of the input, with the line of every
// token at hand for a diagnostic.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/byte_source.hpp"
#include "platform/failure.hpp"
#include "tokens/kernel_signatures.hpp"
#include "tokens/run_feed.hpp"

namespace filter {

// Splits the input into tokens, each an optional sign and decimal digits with
// a value in the signed 32-bit range. It reads only as far as the tokens asked
// for (and the byte that ends the last one), so a batch is answered as soon as
// its last token has arrived; a bad token only as far as its diagnostic needs.
//
// The well-formed tokens already in the block are converted ahead, whatever
// the caller's structure (counts, lengths, lists), into a buffer of values
// that next() and next_runs() hand out slices of: the tokenizer then starts
// afresh once a buffer, not once a list. Converting ahead reads nothing, and
// stops quietly before a bad token, which the byte-at-a-time path then
// reads, diagnoses and counts lines for as if nothing had gone ahead.
class TokenReader {
 public:
  static constexpr std::size_t default_block = std::size_t{1} << 18;

  explicit TokenReader(ByteSource& source, std::size_t block = default_block);

  // Takes the tokens from `feed`'s runs (the chunk feed's, converted on its
  // threads) rather than from the source, until a run is not whole; then
  // reads the feed's rest as from a source. Before anything is read.
  void take_runs_from(std::unique_ptr<RunFeed> feed);

  // The next token's value; false at end of input, on a malformed token or
  // on a read error, which fail() then describes.
  bool next(std::int32_t& value) {
    if (taken_ == held_ && !convert_ahead()) return next_exact(value);
    value = values_[taken_++];
    return true;
  }

  // The next n tokens (or fewer: those before next() would have returned
  // false, which fail() then describes), handed over in runs,
  // take_run(values, count), each of at most longest_run values, for a
  // caller that works on a run at a time: one run, a slice of the buffer,
  // when all n are converted ahead already. Returns how many were read.
  static constexpr std::size_t longest_run = filter::longest_run;
  template <class TakeRun>
  std::uint64_t next_runs(std::uint64_t n, TakeRun take_run);

  // The next n tokens (or fewer, as next_runs() reads them) folded into
  // `into` by `step`, which folds as the feed's Fold does: returns how many
  // were read. A run all of whose values are among the n gives the fold
  // the feed found, if it found one, its values not read again.
  std::uint64_t next_folded(std::uint64_t n, FoldStep step, std::int32_t& into);

  // The batch holds at least `tokens` more tokens after those handed out
  // (a list's values, a count of cases each of a token or more): a feed
  // may read that far ahead. A promise of a malformed batch costs only
  // what is read for nothing.
  void expect(std::uint64_t tokens) {
    if (from_runs_) promise(tokens);
  }

  // The values converted ahead and not yet handed out, the next tokens in
  // order, for a caller that walks its own structure over them and then
  // take()s those it used; empty when none are (next() converts more).
  // values[count, count + ahead_readable) may be read too, values of no
  // meaning: a walk may then test for the end once a record, not once
  // before its length as well, and copy a short list by a fixed size.
  static constexpr std::size_t ahead_readable = filter::ahead_readable;
  struct Ahead {
    const std::int32_t* values;
    std::size_t count;
  };
  Ahead ahead() const { return {values_ + taken_, held_ - taken_}; }
  // Hands out the first k values of ahead() (k <= its count), as k calls of
  // next() would.
  void take(std::size_t k) { taken_ += k; }

  // Bytes read from the source and not yet consumed. A token is consumed
  // with the byte that ended it, so after the batch's last token these are
  // exactly what follows that byte; tokens converted ahead and not handed
  // out are unread.
  std::size_t unread() const { return static_cast<std::size_t>(end_ - consumed_end()); }

  // How far the descriptor's offset must go back (forward, if negative) to
  // be right after the byte that ended the last token handed out: unread(),
  // or, once chunks were read with pread(2), which moves no offset, minus
  // all that was consumed. After a malformed token, to that token's first
  // byte; after a read error, to no place in particular.
  std::int64_t seek_back() const;

  // Diagnostics name the input `name` (already fit for a terminal): "NAME:
  // line N: ..." and, for a read error, "NAME: REASON" (unnamed: "'standard
  // input': REASON").
  void name_input(std::string name) { name_ = std::move(name); }

  // After next() returned false: the diagnostic, naming what was `expected`.
  std::string failure_message(std::string_view expected) const;
  [[noreturn]] void fail(std::string_view expected) const;

 private:
  // Fills the buffer of values from pos_ with the well-formed tokens that
  // end in the block; false, with nothing changed, when there are none.
  bool convert_ahead();
  // convert_ahead() from the feed's runs: the next slice of one.
  bool next_slice();
  // The feed's next run, none of its values handed out yet.
  void take_next_run();
  // Once the values handed out reach a run's end: the next run, if all its
  // values are among the next `most` and it is folded, is taken whole into
  // `into`. Returns how many values that took.
  std::size_t take_folded_run(std::uint64_t most, FoldStep step, std::int32_t& into);
  // The values of the run not yet handed out.
  std::size_t run_left() const {
    return run_->count - static_cast<std::size_t>(values_ + taken_ - run_->values);
  }
  void promise(std::uint64_t tokens);
  // Reading goes on a byte at a time from where the last run stopped.
  void fall_back();
  // The next token by the byte-at-a-time path, once the buffer is empty.
  bool next_exact(std::int32_t& value) {
    taken_ = held_ = 0;
    return next_slow(value);
  }
  bool next_slow(std::int32_t& value);
  bool refill();
  // After the last token handed out and the byte that ended it.
  const char* consumed_end() const;
  // The newlines before the first block read from the source: those in the
  // chunks, once they gave way to the rest of the file.
  std::uint64_t newlines_before_source();
  std::uint64_t line_at(const char* p);

  ByteSource* source_;
  std::size_t block_;
  detail::TokenBlock windows_;  // nullptr: the word-at-a-time loop alone
  detail::NewlineCount newlines_;
  // The block's bytes lie at begin_, as far into buf_ as they lie into a
  // page of the input, which in_page_ follows from one read to the next.
  std::unique_ptr<char[]> buf_;
  char* begin_;
  std::size_t in_page_;
  // The values converted ahead, ahead_[taken_, held_) not yet handed out;
  // on the heap rather than the stack, which may be small.
  std::unique_ptr<std::int32_t[]> ahead_;
  const std::int32_t* values_;  // ahead_, or a slice of a chunk's values
  std::size_t taken_ = 0;
  std::size_t held_ = 0;
  const char* ahead_from_ = nullptr;  // where the buffer's tokens start
  // Where reading goes on: past the buffer's tokens, if it holds any.
  const char* pos_;
  const char* end_;
  bool eof_ = false;

  // Reading from a feed: the run whose values are handed out, until one is
  // not whole; then the feed's rest is the source.
  std::unique_ptr<RunFeed> feed_;
  const RunFeed::Run* run_ = nullptr;
  bool from_runs_ = false;
  std::uint64_t runs_before_ = 0;  // the values of the runs before run_
  std::uint64_t promised_ = 0;     // the tokens the batch holds, at least, from the feed's start
  std::uint64_t told_ = 0;         // ... as the feed was last told
  std::uint64_t newlines_before_rest_ = UINT64_MAX;  // not yet counted
  bool recount_failed_ = false;                      // ... and the file no longer held them
  int recount_error_ = 0;                            // its errno, 0 if it shrank

  // Lines are counted a block at a time, when it is replaced, not per token.
  std::uint64_t newlines_before_ = 0;  // newlines in all blocks before this one
  char last_byte_ = '\n';              // last byte of the previous blocks
  std::uint64_t read_before_ = 0;      // bytes in all blocks before this one
  std::uint64_t token_at_ = 0;         // where the last token read slowly began

  // What went wrong, for failure_message().
  enum class Trouble { none, end_of_input, bad_token, read_error };
  Trouble trouble_ = Trouble::none;
  int error_ = 0;
  std::uint64_t line_ = 0;
  std::string name_;   // empty: standard input, not named
  std::string shown_;  // the bad token's first bytes
  bool cut_ = false;   // ... and it had more
  bool out_of_range_ = false;
};

template <class TakeRun>
std::uint64_t TokenReader::next_runs(std::uint64_t n, TakeRun take) {
  if (n <= held_ - taken_ && n != 0) {  // the usual list: no loop
    const std::int32_t* const run = values_ + taken_;
    taken_ += static_cast<std::size_t>(n);
    take(run, static_cast<std::size_t>(n));
    return n;
  }
  expect(n);
  std::uint64_t done = 0;
  while (done < n) {
    if (taken_ == held_ && !convert_ahead()) {
      std::int32_t value = 0;
      if (!next_exact(value)) return done;
      take(static_cast<const std::int32_t*>(&value), std::size_t{1});
      ++done;
      continue;
    }
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(held_ - taken_, n - done));
    const std::int32_t* const run = values_ + taken_;
    taken_ += count;
    take(run, count);
    done += count;
  }
  return done;
}

}  // namespace filter
