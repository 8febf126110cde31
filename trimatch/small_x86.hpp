// What trimatch's x86 small-case kernels share: the run of steps over a
// short list, and where each slot's match is stored.
#pragma once

#include <cstddef>
#include <cstdint>

#include "small.hpp"

namespace trimatch::detail::x86 {

static_assert(small_list == 16, "the steps below");
static_assert(sizeof(Match) == 16 && offsetof(Match, times) == 8,
              "a match is stored as one vector");

// step(j) for j from n - 1 down to 0 (n at most small_list): a jump into a
// run of steps, not a loop, for lists this short.
template <class Step>
inline __attribute__((always_inline)) void each_short(std::size_t n, Step step) {
  // clang-format off
  switch (n) {
    case 16: step(15); [[fallthrough]];
    case 15: step(14); [[fallthrough]];
    case 14: step(13); [[fallthrough]];
    case 13: step(12); [[fallthrough]];
    case 12: step(11); [[fallthrough]];
    case 11: step(10); [[fallthrough]];
    case 10: step(9); [[fallthrough]];
    case 9: step(8); [[fallthrough]];
    case 8: step(7); [[fallthrough]];
    case 7: step(6); [[fallthrough]];
    case 6: step(5); [[fallthrough]];
    case 5: step(4); [[fallthrough]];
    case 4: step(3); [[fallthrough]];
    case 3: step(2); [[fallthrough]];
    case 2: step(1); [[fallthrough]];
    case 1: step(0); [[fallthrough]];
    default: break;
  }
  // clang-format on
}

// Every slot's match is stored, at a byte offset that grows by a match
// only where the slot has pairs and lies in the first list: no branch on
// whether it does. `out` has room for all the slots.
template <std::size_t slots>
struct Steps {
  alignas(32) std::uint32_t step[slots];  // sizeof(Match) or 0
};

}  // namespace trimatch::detail::x86
