// What a token kernel is: the signatures and constants that the token
// reader and every ISA's kernels agree on.
#pragma once

#include <cstddef>
#include <cstdint>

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

// The newlines in [first, last).
using NewlineCount = std::uint64_t (*)(const char* first, const char* last);

}  // namespace filter::detail
