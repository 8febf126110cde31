#include "listmin.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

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

  void write(filter::ReportWriter& out) const {
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
      const std::int32_t* const first = blocks_[b].get();
      out.write_each(first, b + 1 == blocks_.size() ? at_ : first + block, '\n');
    }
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

}  // namespace

void answer_batch(filter::TokenReader& in, filter::ReportWriter& out) {
  std::int32_t cases = 0;
  if (!in.next(cases)) in.fail("the case count");

  Minima minima;
  const detail::Lowest lowest = detail::choose_lowest(filter::cpu::usable());
  for (std::int64_t i = 1; i <= cases; ++i) {
    std::int32_t length = 0;
    if (!in.next(length)) in.fail("the list length of case " + std::to_string(i));

    // Scanned as read: a list needs no room of its own.
    const auto want = static_cast<std::uint64_t>(std::max(length, 0));
    std::int32_t minimum = ceiling;
    const std::uint64_t got =
        in.next_runs(want, [&minimum, lowest](const std::int32_t* run, std::size_t n) {
          minimum = lowest(run, n, minimum);
        });
    if (got != want) in.fail(value_of(static_cast<std::int64_t>(got) + 1, i, length));
    minima.push(minimum);
  }

  minima.write(out);
}

namespace detail {

std::int32_t lowest_portable(const std::int32_t* values, std::size_t n, std::int32_t start) {
  for (std::size_t k = 0; k < n; ++k) start = std::min(start, values[k]);
  return start;
}

Lowest choose_lowest(const filter::cpu::Features& usable) {
#if defined(FILTER_X86_KERNELS)
  if (usable.avx2) return lowest_avx2;
#endif
  (void)usable;
  return lowest_portable;
}

}  // namespace detail

}  // namespace listmin
