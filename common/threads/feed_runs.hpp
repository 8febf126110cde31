// How a feed's worker turns a span of bytes into a run: the chunk feed's and
// the stream feed's conversion alike.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tokens/convert.hpp"
#include "tokens/grammar.hpp"
#include "tokens/kernel_signatures.hpp"
#include "tokens/run_feed.hpp"

namespace filter::detail {

// Converts the tokens of [p, end) into `values`, the run's, a piece at a time, each
// piece folded while it is in the nearest cache when `folding`; end must
// have block_padding bytes of room after it, for the NUL the conversion
// stops at and what the kernels reach past it. Sets the run's count and
// fold and leaves ahead_readable values of no meaning after the last; p is
// left where the conversion stopped. Returns whether only separators follow
// p: the run then holds every token of the span.
inline bool convert_run(TokenBlock windows, const char*& p, char* end, std::int32_t* values,
                        const Fold& fold, bool folding, RunFeed::Run& run) {
  std::memset(end, 0, block_padding);
  std::size_t count = 0;
  std::int32_t folded = fold.from;
  for (;;) {
    const std::size_t converted = convert_tokens(windows, p, end, values + count, longest_run);
    if (folding) folded = fold.step(values + count, converted, folded);
    count += converted;
    if (converted < longest_run) break;
  }
  std::fill_n(values + count, ahead_readable, 0);
  run.values = values;
  run.count = count;
  run.folded = folding;
  run.fold = folded;
  return std::all_of(p, static_cast<const char*>(end),
                     [](char c) { return is_separator(static_cast<unsigned char>(c)); });
}

}  // namespace filter::detail
