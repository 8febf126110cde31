// The token reader: a block of input at a time, its usual tokens converted
// ahead by the chosen kernels, any other read a byte at a time.
#include "token_reader.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "cpu.hpp"
#include "digits_swar.hpp"
#include "quote.hpp"
#include "token_kernels.hpp"

namespace filter {

namespace {

// Room after a block for the sentinel, for parse_token's sixteen-byte reach
// and for the SIMD path's sixteen-byte loads at a token near a window's end.
constexpr std::size_t padding = 32;

// How much of a bad token a diagnostic shows.
constexpr std::size_t shown_limit = 32;

constexpr std::uint64_t max_magnitude = std::uint64_t{INT32_MAX} + 1;

}  // namespace

TokenReader::TokenReader(ByteSource& source, std::size_t block)
    : source_(source),
      block_(std::max<std::size_t>(block, 1)),
      windows_(detail::token_kernels.choose(cpu::usable()).entry),
      newlines_(detail::newline_kernels.choose(cpu::usable()).entry),
      buf_(new char[block_ + padding]()),
      // Zeroed, as ahead()'s values past its count may be read before
      // anything is converted there.
      ahead_(new std::int32_t[longest_run + std::max(detail::simd_overrun, ahead_readable)]()) {
  pos_ = end_ = buf_.get();
}

bool TokenReader::convert_ahead() {
  std::int32_t* const values = ahead_.get();
  const char* p = pos_;
  std::size_t got = 0;
  if (windows_ != nullptr && end_ - p >= static_cast<std::ptrdiff_t>(detail::simd_window)) {
    got = windows_(p, end_, values, longest_run);
  }
  // A token at a time where the windows stop: near the block's end, or at a
  // token they leave to the portable path. Not back to the windows within
  // this buffer: they may have converted far ahead before finding a value
  // out of range, and must not do so again for every token.
  while (got < longest_run) {
    const char* q = p;
    while (detail::separators.is[static_cast<unsigned char>(*q)]) ++q;  // *end_ is a NUL
    const std::size_t length = detail::parse_token(q, values[got]);
    if (length == 0) break;  // anything odd is next_slow()'s
    p = q + length + 1;      // the token and the separator that ended it
    ++got;
  }
  if (got == 0) return false;
  ahead_from_ = pos_;
  pos_ = p;
  taken_ = 0;
  held_ = got;
  return true;
}

// The buffer's tokens are well-formed and each ends with a separator in the
// block, so walking over the ones handed out needs no checks. Only unread()
// asks, once a batch, so the buffer keeps no positions.
const char* TokenReader::consumed_end() const {
  if (held_ == 0) return pos_;
  const char* p = ahead_from_;
  for (std::size_t k = 0; k < taken_; ++k) {
    while (is_separator(static_cast<unsigned char>(*p))) ++p;
    while (!is_separator(static_cast<unsigned char>(*p))) ++p;
    ++p;
  }
  return p;
}

std::uint64_t TokenReader::line_at(const char* p) const {
  return newlines_before_ + newlines_(buf_.get(), p) + 1;
}

// Called only once the block is used up, so nothing in it is kept.
bool TokenReader::refill() {
  if (end_ != buf_.get()) {
    newlines_before_ += newlines_(buf_.get(), end_);
    last_byte_ = end_[-1];
  }
  pos_ = end_ = buf_.get();
  buf_[0] = '\0';
  if (eof_) return false;  // at a terminal, reading again would wait for more

  const long got = source_.read(buf_.get(), block_);
  if (got < 0) {
    trouble_ = Trouble::read_error;
    error_ = errno;
    return false;
  }
  if (got == 0) {
    eof_ = true;
    return false;
  }
  end_ = buf_.get() + got;
  buf_[static_cast<std::size_t>(got)] = '\0';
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
        line_ = newlines_before_ + (last_byte_ == '\n' && newlines_before_ > 0 ? 0 : 1);
      }
      return false;
    }
  }

  const char* start = pos_;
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
    line_ = line != 0 ? line : line_at(start);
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
  std::string found;
  switch (trouble_) {
    case Trouble::read_error:
      return (name_.empty() ? std::string("read error") : name_) + ": " + std::strerror(error_);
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
