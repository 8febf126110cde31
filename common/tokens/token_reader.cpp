// The token reader: a block of input at a time, its usual tokens converted
// ahead by the chosen kernels, any other read a byte at a time.
#include "tokens/token_reader.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/cpu.hpp"
#include "platform/quote.hpp"
#include "tokens/convert.hpp"
#include "tokens/token_kernels.hpp"

namespace filter {

namespace {

// How much of a bad token a diagnostic shows.
constexpr std::size_t shown_limit = 32;

constexpr std::uint64_t max_magnitude = std::uint64_t{INT32_MAX} + 1;

}  // namespace

TokenReader::TokenReader(ByteSource& source, std::size_t block)
    : source_(&source),
      block_(std::max<std::size_t>(block, 1)),
      windows_(detail::token_kernels.choose(cpu::usable()).entry),
      newlines_(detail::newline_kernels.choose(cpu::usable()).entry),
      // Zeroed, as ahead()'s values past its count may be read before
      // anything is converted there.
      ahead_(new std::int32_t[longest_run + std::max(detail::simd_overrun, ahead_readable)]()) {
  values_ = ahead_.get();
  in_page_ = source.page_offset();  // where refill() places the first block
  // No block until the first read: a feed may read everything. Until then
  // the conversion's NUL and reach are those of no bytes.
  static char none[detail::block_padding] = {};
  begin_ = none;
  pos_ = end_ = begin_;
}

void TokenReader::take_runs_from(std::unique_ptr<RunFeed> feed) {
  feed_ = std::move(feed);
  from_runs_ = true;
}

bool TokenReader::convert_ahead() {
  if (from_runs_) return next_slice();
  const char* p = pos_;
  const std::size_t got = detail::convert_tokens(windows_, p, end_, ahead_.get(), longest_run);
  if (got == 0) return false;  // a bad token, or one cut by the block's end, is next_slow()'s
  ahead_from_ = pos_;
  pos_ = p;
  values_ = ahead_.get();
  taken_ = 0;
  held_ = got;
  return true;
}

// Slices of at most longest_run, as the buffer holds, so that a caller sees
// the same runs whichever way the values came.
bool TokenReader::next_slice() {
  for (;;) {
    if (run_ != nullptr) {
      const auto used = static_cast<std::size_t>(values_ + held_ - run_->values);
      if (used < run_->count) {
        values_ = run_->values + used;
        taken_ = 0;
        held_ = std::min(longest_run, run_->count - used);
        return true;
      }
      if (!run_->whole) {
        fall_back();
        return convert_ahead();
      }
    }
    take_next_run();
  }
}

void TokenReader::take_next_run() {
  if (run_ != nullptr) runs_before_ += run_->count;
  run_ = &feed_->next();
  values_ = run_->values;
  taken_ = held_ = 0;
  if (promised_ > runs_before_) {
    feed_->expect(*run_, promised_ - runs_before_);
    told_ = promised_;
  }
}

// Told again once a run is taken; meanwhile only when it grew by a run's
// worth, so that a batch may promise once a case.
void TokenReader::promise(std::uint64_t tokens) {
  // Before the first run, told with it.
  const std::uint64_t in_run =
      run_ == nullptr ? 0 : static_cast<std::uint64_t>(values_ + taken_ - run_->values);
  const std::uint64_t before = runs_before_ + in_run;
  if (tokens > UINT64_MAX - before || before + tokens <= promised_) return;
  promised_ = before + tokens;
  if (run_ == nullptr || promised_ - told_ < longest_run) return;
  feed_->expect(*run_, promised_ - runs_before_);
  told_ = promised_;
}

std::size_t TokenReader::take_folded_run(std::uint64_t most, FoldStep step, std::int32_t& into) {
  if (!from_runs_ || taken_ != held_) return 0;
  if (run_ != nullptr && (run_left() != 0 || !run_->whole)) return 0;
  // As next_slice() moves on, so that it goes on from here if this run is
  // not taken.
  take_next_run();
  const std::size_t count = run_->count;
  if (!run_->folded || count == 0 || count > most) return 0;
  into = step(&run_->fold, 1, into);
  values_ += count;
  return count;
}

std::uint64_t TokenReader::next_folded(std::uint64_t n, FoldStep step, std::int32_t& into) {
  const auto fold = [step, &into](const std::int32_t* run, std::size_t count) {
    into = step(run, count, into);
  };
  expect(n);
  // A list that runs past its run by more than a run's worth of values is
  // likely to take whole ones.
  if (from_runs_ && run_ != nullptr && n > run_left() + run_->count) feed_->ask_fold();
  std::uint64_t done = 0;
  while (done < n) {
    const std::size_t whole = take_folded_run(n - done, step, into);
    done += whole;
    if (whole != 0) continue;
    // Read up to the run's end, where the next may be taken whole.
    std::uint64_t part = n - done;
    if (from_runs_ && run_ != nullptr && run_left() != 0) {
      part = std::min<std::uint64_t>(part, run_left());
    }
    const std::uint64_t got = next_runs(part, fold);
    done += got;
    if (got < part) break;
  }
  return done;
}

void TokenReader::fall_back() {
  source_ = &feed_->rest();  // from the last run's stop
  in_page_ = source_->page_offset();
  last_byte_ = feed_->byte_before_rest();
  from_runs_ = false;
  run_ = nullptr;
  values_ = ahead_.get();
  taken_ = held_ = 0;
}

// The buffer's tokens each end with a separator in the block. Only unread()
// asks, once a batch, so the buffer keeps no positions.
const char* TokenReader::consumed_end() const {
  return held_ == 0 ? pos_ : detail::skip_tokens(ahead_from_, end_, taken_);
}

std::int64_t TokenReader::seek_back() const {
  // From the feed's start, where the descriptor's offset still is: preads
  // move none.
  if (from_runs_) {
    return run_ == nullptr ? 0
                           : -static_cast<std::int64_t>(feed_->after(
                                 *run_, static_cast<std::size_t>(values_ + taken_ - run_->values)));
  }
  // What was consumed of the source: up to a malformed token's first byte,
  // whichever way the input was read, so that the offset left does not
  // hang on the blocks; else up to the end of the last token handed out.
  const std::uint64_t read = read_before_ + static_cast<std::uint64_t>(end_ - begin_);
  const std::uint64_t taken = trouble_ == Trouble::bad_token ? token_at_ : read - unread();
  if (!feed_) return static_cast<std::int64_t>(read - taken);
  return -static_cast<std::int64_t>(feed_->rest_from() + taken);  // the rest follows the runs
}

// Counted only for a diagnostic, and then once. A file that no longer
// holds the bytes the chunks held has no true line to give: the diagnostic
// then says so instead.
std::uint64_t TokenReader::newlines_before_source() {
  if (!feed_ || from_runs_) return 0;
  if (newlines_before_rest_ == UINT64_MAX && !feed_->newlines_before_rest(newlines_before_rest_)) {
    recount_error_ = errno;
    recount_failed_ = true;
  }
  return newlines_before_rest_;
}

std::uint64_t TokenReader::line_at(const char* p) {
  return newlines_before_source() + newlines_before_ + newlines_(begin_, p) + 1;
}

// Called only once the block is used up, so nothing in it is kept.
bool TokenReader::refill() {
  if (end_ != begin_) {
    newlines_before_ += newlines_(begin_, end_);
    last_byte_ = end_[-1];
    read_before_ += static_cast<std::uint64_t>(end_ - begin_);
  }
  // Not zeroed: the kernel would zero every page of it, most of a small
  // batch's instructions; only what follows the bytes read is ever read
  // unwritten, and that is zeroed as it comes.
  if (!buf_) buf_.reset(new char[block_ + copy_page - 1 + detail::block_padding]);
  begin_ = placed_like(buf_.get(), in_page_);
  pos_ = end_ = begin_;
  std::memset(begin_, 0, detail::block_padding);  // the NUL, and what the kernels reach past it
  if (eof_) return false;  // at a terminal, reading again would wait for more

  const long got = source_->read(begin_, block_);
  if (got < 0) {
    trouble_ = Trouble::read_error;
    error_ = errno;
    return false;
  }
  if (got == 0) {
    eof_ = true;
    return false;
  }
  in_page_ = (in_page_ + static_cast<std::size_t>(got)) % copy_page;
  end_ = begin_ + got;
  std::memset(begin_ + got, 0, detail::block_padding);
  return true;
}

// Any token, a byte at a time, across blocks: the definition of the grammar.
bool TokenReader::next_slow(std::int32_t& value) {
  for (;;) {
    while (pos_ < end_ && is_separator(static_cast<unsigned char>(*pos_))) ++pos_;
    if (pos_ < end_) break;
    if (!refill()) {
      if (trouble_ == Trouble::none) {
        trouble_ = Trouble::end_of_input;
        // The line of the last byte; a final newline belongs to its line.
        const std::uint64_t before = newlines_before_source() + newlines_before_;
        line_ = before + (last_byte_ == '\n' && before > 0 ? 0 : 1);
      }
      return false;
    }
  }

  const char* start = pos_;
  token_at_ = read_before_ + static_cast<std::uint64_t>(start - begin_);
  std::uint64_t line = 0;  // found once the token's start is lost
  std::size_t length = 0;
  bool negative = false;
  bool digits = false;
  bool other = false;
  std::uint64_t magnitude = 0;  // stops growing past the range, so never wraps
  bool settled = false;         // malformed, and every byte the diagnostic shows read
  shown_.clear();
  cut_ = false;
  for (;;) {
    for (; pos_ < end_; ++pos_, ++length) {
      const char c = *pos_;
      if (is_separator(static_cast<unsigned char>(c))) break;
      if (length < shown_limit) {
        shown_ += c;
      } else {
        cut_ = true;
      }
      if (length == 0 && is_sign(static_cast<unsigned char>(c))) {
        negative = c == '-';
      } else if (is_digit(static_cast<unsigned char>(c))) {
        digits = true;
        if (magnitude <= max_magnitude) magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
      } else {
        other = true;
      }
      // Nothing further can change the diagnostic, so an endless token (a
      // stream of NULs, of digits) is not read to its end. A number already
      // out of range stays so even if a non-digit follows.
      if (cut_ && (other || magnitude > max_magnitude - !negative)) {
        settled = true;
        break;
      }
    }
    if (settled || pos_ < end_) break;
    const bool refilled = refill();
    // The token ran to the end of the block, so no newline lies between its
    // start and the block's end: its line is the one after the block's last.
    if (line == 0) line = newlines_before_ + 1;
    if (!refilled) {
      if (trouble_ == Trouble::read_error) return false;
      break;  // end of input ends the token
    }
  }

  if (other || !digits || magnitude > max_magnitude - !negative) {
    trouble_ = Trouble::bad_token;
    out_of_range_ = !other && digits;
    line_ = line != 0 ? newlines_before_source() + line : line_at(start);
    if (settled) {  // the rest of the token, and of the input, is never read
      pos_ = end_;
      eof_ = true;
    }
    return false;
  }
  if (pos_ < end_) ++pos_;  // the separator that ended it
  value = static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(magnitude)
                                             : static_cast<std::int64_t>(magnitude));
  return true;
}

std::string TokenReader::failure_message(std::string_view expected) const {
  // Standard input named as coreutils' wc names it.
  const std::string input = name_.empty() ? std::string("'standard input'") : name_;
  if (recount_failed_) {
    return input + ": " +
           (recount_error_ == 0 ? std::string("file shrank while being read")
                                : std::strerror(recount_error_));
  }
  std::string found;
  switch (trouble_) {
    case Trouble::read_error:
      return input + ": " + std::strerror(error_);
    case Trouble::end_of_input:
      found = "end of input";
      break;
    case Trouble::bad_token:
      found = quote(shown_, cut_);
      if (out_of_range_) found += " (out of range)";
      break;
    case Trouble::none:
      found = "nothing";  // fail() without a failed next(): a caller's mistake
      break;
  }
  std::string message = name_.empty() ? std::string() : name_ + ": ";
  message += "line " + std::to_string(line_) + ": expected ";
  message += expected;
  message += ", found ";
  message += found;
  return message;
}

void TokenReader::fail(std::string_view expected) const {
  throw Failure(failure_message(expected));
}

}  // namespace filter
