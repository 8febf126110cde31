// listmin's batch: cases walked in bulk from the reader's buffer where they
// are whole in it, one by the reader's calls where not; answers kept until
// the last case is read.
#include "listmin.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "listmin_kernels.hpp"
#include "platform/cpu.hpp"
#include "platform/table_memory.hpp"

namespace listmin {

namespace {

std::string value_of(std::int64_t j, std::int64_t i, std::int32_t length) {
  return "value " + std::to_string(j) + " of case " + std::to_string(i) + "'s " +
         std::to_string(length) + (length == 1 ? " value" : " values");
}

// The answers, kept until the last case is read: 4 bytes a case, in one
// room that doubles as the answers fill it, never sized from a count that
// may lie. Once large it has pages of its own, huge where the system allows,
// and grows by moving them, not copying: a batch of millions of cases then
// faults its answers in a huge page at a time, not a small page at a time.
class Minima {
 public:
  void push(std::int32_t minimum) {
    if (size_ == capacity_) grow();
    answers_[size_++] = minimum;
  }

  // Where the next answers go, with room for `left` of them (at least one),
  // in the order push() would store them; added(k) then counts the first k
  // stored there.
  std::int32_t* space(std::size_t& left) {
    if (size_ == capacity_) grow();
    left = capacity_ - size_;
    return answers_.get() + size_;
  }
  void added(std::size_t k) { size_ += k; }

  // Laid a range of `run` answers at a time, on the writer's threads.
  void write(filter::ReportWriter& out, detail::Report report) const {
    out.write_laid_each((size_ + run - 1) / run, run,
                        [this](std::size_t r) {
                          const std::int32_t* const first = answers_.get() + r * run;
                          return std::pair(first, first + std::min(run, size_ - r * run));
                        },
                        report);
  }

 private:
  static constexpr std::size_t run = 4096;

  // The table's bytes are at most SIZE_MAX, so twice its count does not
  // overflow; grow_table checks its bytes.
  void grow() { filter::grow_table(answers_, capacity_, std::max(run, 2 * capacity_), 64); }

  filter::Table<std::int32_t> answers_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Case i by the reader's calls, whatever the buffer holds: the diagnostics'
// path, and the lists the buffer does not hold whole.
void answer_case(filter::TokenReader& in, detail::Lowest lowest, std::int64_t i, Minima& minima) {
  std::int32_t length = 0;
  if (!in.next(length)) in.fail("the list length of case " + std::to_string(i));

  // Scanned as read: a list needs no room of its own.
  const auto want = static_cast<std::uint64_t>(std::max(length, 0));
  std::int32_t minimum = ceiling;
  const std::uint64_t got = in.next_folded(want, lowest, minimum);
  if (got != want) in.fail(value_of(static_cast<std::int64_t>(got) + 1, i, length));
  minima.push(minimum);
}

}  // namespace

void answer_batch(filter::TokenReader& in, filter::ReportWriter& out, filter::Crew& /*crew*/) {
  std::int32_t cases = 0;
  if (!in.next(cases)) in.fail("the case count");

  Minima minima;
  const detail::Kernels kernels = detail::kernels.choose(filter::cpu::usable()).entry;
  for (std::int64_t i = 1; i <= cases; ++i) {
    // Each case left is a token at least, its length: the reader may read
    // that far ahead.
    in.expect(static_cast<std::uint64_t>(cases - i + 1));
    // The cases the reader has converted whole, in bulk; then one by its
    // calls, which converts more.
    const filter::TokenReader::Ahead ahead = in.ahead();
    const std::int32_t* at = ahead.values;
    std::size_t left = 0;
    std::int32_t* const answers = minima.space(left);
    const std::size_t walked = kernels.walk(at, ahead.values + ahead.count, answers,
                                            static_cast<std::size_t>(std::min<std::uint64_t>(
                                                static_cast<std::uint64_t>(cases - i + 1), left)));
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
