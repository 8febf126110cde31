// The token reader's kernels: the reader of 64-byte windows that
// TokenReader::convert_ahead() uses where the processor allows, and the newline
// count, each chosen from the features cpu::usable() gives.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cpu.hpp"

namespace filter::detail {

// Bytes a window needs before the end of the block.
constexpr std::size_t simd_window = 64;

// Values are stored four at a time: `out` has room for this many past `max`.
constexpr std::size_t simd_overrun = 3;

// Reads the well-formed tokens of at most fifteen bytes that start at p and
// end, each with its separator, before `end` (end - p >= simd_window), at
// most `max` of them, into `out`. Leaves p after the last one's separator and
// returns how many: 0 when the next token is one to leave to the portable
// path (odd, long, or out of range), which defines what a token is.
using TokenBlock = std::size_t (*)(const char*& p, const char* end, std::int32_t* out,
                                   std::size_t max);

// The reader of windows `usable` allows, or nullptr for the portable path
// alone.
TokenBlock token_block(const cpu::Features& usable);

// The newlines in [first, last).
using NewlineCount = std::uint64_t (*)(const char* first, const char* last);
std::uint64_t newlines_portable(const char* first, const char* last);

// The fastest count `usable` allows: newlines_portable without a kernel.
NewlineCount newline_count(const cpu::Features& usable);

}  // namespace filter::detail
