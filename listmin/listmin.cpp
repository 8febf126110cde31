#include "listmin.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "walk.hpp"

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
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
      const std::int32_t* const first = blocks_[b].get();
      out.write_laid(first, b + 1 == blocks_.size() ? at_ : first + block, report);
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

// Case i by the reader's calls, whatever the buffer holds: the diagnostics'
// path, and the lists the buffer does not hold whole.
void answer_case(filter::TokenReader& in, detail::Lowest lowest, std::int64_t i, Minima& minima) {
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

}  // namespace

void answer_batch(filter::TokenReader& in, filter::ReportWriter& out) {
  std::int32_t cases = 0;
  if (!in.next(cases)) in.fail("the case count");

  Minima minima;
  const detail::Lowest lowest = detail::choose_lowest(filter::cpu::usable());
  const detail::Walk walk = detail::choose_walk(filter::cpu::usable());
  for (std::int64_t i = 1; i <= cases; ++i) {
    // The cases the reader has converted whole, in bulk; then one by its
    // calls, which converts more.
    const filter::TokenReader::Ahead ahead = in.ahead();
    const std::int32_t* at = ahead.values;
    std::size_t room = 0;
    std::int32_t* const answers = minima.room(room);
    const std::size_t walked = walk(at, ahead.values + ahead.count, answers,
                                    static_cast<std::size_t>(std::min<std::uint64_t>(
                                        static_cast<std::uint64_t>(cases - i + 1), room)));
    in.take(static_cast<std::size_t>(at - ahead.values));
    minima.added(walked);
    i += static_cast<std::int64_t>(walked);
    if (i <= cases) answer_case(in, lowest, i, minima);
  }

  minima.write(out, detail::choose_report(filter::cpu::usable()));
}

namespace detail {

std::int32_t lowest_portable(const std::int32_t* values, std::size_t n, std::int32_t start) {
  for (std::size_t k = 0; k < n; ++k) start = std::min(start, values[k]);
  return start;
}

namespace {

struct Portable {
  static std::int32_t lowest(const std::int32_t* values, std::size_t n, std::int32_t start) {
    return lowest_portable(values, n, start);
  }
  using Part = std::int32_t;
  static void none(Part& into) { into = ceiling; }
  static void part(const std::int32_t* values, std::size_t n, Part& into) {
    into = lowest_portable(values, n, ceiling);
  }
  static void finish(const Part* parts, std::int32_t* out) { std::copy(parts, parts + 8, out); }
};

}  // namespace

__attribute__((flatten)) std::size_t walk_portable(const std::int32_t*& at, const std::int32_t* end,
                                                   std::int32_t* out, std::size_t most) {
  return walk_lists<Portable>(at, end, out, most);
}

Walk choose_walk(const filter::cpu::Features& usable) {
#if defined(FILTER_X86_KERNELS)
  if (usable.avx2) return walk_avx2;
#endif
  (void)usable;
  return walk_portable;
}

char* report_portable(const std::int32_t* values, std::size_t n, char* out) {
  return filter::detail::lay_each(values, n, '\n', out);
}

Report choose_report(const filter::cpu::Features& usable) {
#if defined(FILTER_X86_KERNELS)
  if (usable.avx2) return report_avx2;
#endif
  (void)usable;
  return report_portable;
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
