#include "listmin.hpp"

#include <algorithm>
#include <deque>
#include <string>

#include "simd_tokens.hpp"

namespace listmin {

namespace {

std::string value_of(std::int64_t j, std::int64_t i, std::int32_t length) {
  return "value " + std::to_string(j) + " of case " + std::to_string(i) + "'s " +
         std::to_string(length) + (length == 1 ? " value" : " values");
}

}  // namespace

void answer_batch(filter::TokenReader& in, filter::ReportWriter& out) {
  std::int32_t cases = 0;
  if (!in.next(cases)) in.fail("the case count");

  // The answers wait until the last case is read: 4 bytes a case, in blocks
  // that are never copied as it grows, never sized from a count that may lie.
  std::deque<std::int32_t> minima;
  for (std::int64_t i = 1; i <= cases; ++i) {
    std::int32_t length = 0;
    if (!in.next(length)) in.fail("the list length of case " + std::to_string(i));

    // Scanned as read: a list needs no room of its own.
    std::int32_t minimum = ceiling;
    const auto want = static_cast<std::uint64_t>(std::max(length, 0));
    const std::uint64_t got =
        in.next_runs(want, [&minimum](const std::int32_t* run, std::size_t n) {
          minimum = detail::lowest(run, n, minimum);
        });
    if (got != want) in.fail(value_of(static_cast<std::int64_t>(got) + 1, i, length));
    minima.push_back(minimum);
  }

  for (const std::int32_t minimum : minima) out.write(minimum, '\n');
}

namespace detail {

std::int32_t lowest_portable(const std::int32_t* values, std::size_t n, std::int32_t start) {
  for (std::size_t k = 0; k < n; ++k) start = std::min(start, values[k]);
  return start;
}

namespace {

using Lowest = std::int32_t (*)(const std::int32_t*, std::size_t, std::int32_t);

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The same loop, compiled for AVX2: eight values an instruction, where
// SSE2, which has no 32-bit minimum, takes five instructions for four. On
// one list of 10 million values, 28.2 instructions a number to 26.2.
__attribute__((target("avx2"))) std::int32_t lowest_avx2(const std::int32_t* values, std::size_t n,
                                                         std::int32_t start) {
  for (std::size_t k = 0; k < n; ++k) start = std::min(start, values[k]);
  return start;
}

Lowest choose() { return filter::detail::has_avx2() ? lowest_avx2 : lowest_portable; }
#else
Lowest choose() { return lowest_portable; }
#endif

const Lowest chosen = choose();

}  // namespace

std::int32_t lowest(const std::int32_t* values, std::size_t n, std::int32_t start) {
  return chosen(values, n, start);
}

}  // namespace detail

}  // namespace listmin
