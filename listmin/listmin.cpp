// listmin's batch: cases walked in bulk from the reader's buffer where they
// are whole in it, one by the reader's calls where not; answers kept until
// the last case is read.
#include "listmin.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cpu.hpp"
#include "listmin_kernels.hpp"

namespace listmin {

namespace {

std::string value_of(std::int64_t j, std::int64_t i, std::int32_t length) {
  return "value " + std::to_string(j) + " of case " + std::to_string(i) + "'s " +
         std::to_string(length) + (length == 1 ? " value" : " values");
}

// The answers, kept until the last case is read: 4 bytes a case, in blocks
// that are never copied as they grow, never sized from a count that may lie.
class Minima {
 public:
  void push(std::int32_t minimum) {
    if (at_ == end_) grow();
    *at_++ = minimum;
  }

  // Where the next answers go, with room for `left` of them (at least one),
  // in the order push() would store them; added(k) then counts the first k
  // stored there.
  std::int32_t* room(std::size_t& left) {
    if (at_ == end_) grow();
    left = static_cast<std::size_t>(end_ - at_);
    return at_;
  }
  void added(std::size_t k) { at_ += k; }

  void write(filter::ReportWriter& out, detail::Report report) const {
    out.write_laid_each(
        blocks_.size(), block,
        [this](std::size_t b) {
          const std::int32_t* const first = blocks_[b].get();
          return std::pair(first, b + 1 == blocks_.size() ? at_ : first + block);
        },
        report);
  }

 private:
  static constexpr std::size_t block = 4096;

  void grow() {
    blocks_.emplace_back(new std::int32_t[block]);
    at_ = blocks_.back().get();
    end_ = at_ + block;
  }

  std::vector<std::unique_ptr<std::int32_t[]>> blocks_;
  std::int32_t* at_ = nullptr;
  std::int32_t* end_ = nullptr;
};

// Case i by the reader's calls, whatever the buffer holds: the diagnostics'
// path, and the lists the buffer does not hold whole.
void answer_case(filter::TokenReader& in, detail::Lowest lowest, std::int64_t i, Minima& minima) {
  std::int32_t length = 0;
  if (!in.next(length)) in.fail("the list length of case " + std::to_string(i));

  // Scanned as read: a list needs no room of its own.
  const auto want = static_cast<std::uint64_t>(std::max(length, 0));
  std::int32_t minimum = ceiling;
  const std::uint64_t got = in.next_least(want, lowest, minimum);
  if (got != want) in.fail(value_of(static_cast<std::int64_t>(got) + 1, i, length));
  minima.push(minimum);
}

}  // namespace

void answer_batch(filter::TokenReader& in, filter::ReportWriter& out) {
  std::int32_t cases = 0;
  if (!in.next(cases)) in.fail("the case count");

  Minima minima;
  const detail::Kernels kernels = detail::kernels.choose(filter::cpu::usable()).entry;
  for (std::int64_t i = 1; i <= cases; ++i) {
    // The cases the reader has converted whole, in bulk; then one by its
    // calls, which converts more.
    const filter::TokenReader::Ahead ahead = in.ahead();
    const std::int32_t* at = ahead.values;
    std::size_t room = 0;
    std::int32_t* const answers = minima.room(room);
    const std::size_t walked = kernels.walk(at, ahead.values + ahead.count, answers,
                                            static_cast<std::size_t>(std::min<std::uint64_t>(
                                                static_cast<std::uint64_t>(cases - i + 1), room)));
    in.take(static_cast<std::size_t>(at - ahead.values));
    minima.added(walked);
    i += static_cast<std::int64_t>(walked);
    if (i <= cases) answer_case(in, kernels.lowest, i, minima);
  }

  minima.write(out, kernels.report);
}

// Chosen at each call, as a batch chooses when it starts, rather than once
// for the process: a piece of a chunk at a time, the choice is nothing
// beside it.
std::int32_t least(const std::int32_t* values, std::size_t n, std::int32_t from) {
  return detail::kernels.choose(filter::cpu::usable()).entry.lowest(values, n, from);
}

std::vector<std::string> kernels() {
  return detail::tables(
      [](const auto&... tables) { return filter::choices(filter::cpu::usable(), tables...); });
}

}  // namespace listmin
