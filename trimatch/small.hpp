// trimatch's small cases: three lists of at most small_list values each,
// answered straight from copies of them, with no counter.
#pragma once

#include <cstddef>
#include <cstdint>

#include "match.hpp"

namespace trimatch::detail {

// Its counts are then at most 16 and their products fit in 16 bits.
constexpr std::size_t small_list = 16;

// Such a case. Entries past a list's length hold whatever an earlier case
// left (zero at first) and never change the answer.
struct SmallCase {
  alignas(32) std::int32_t lists[3][small_list];
  std::size_t length[3];
};

// Every position of the first list whose value the second and third lists
// both hold, in order, with its number of pairs of (second, third)
// positions, as out[0], out[1], ... (room for small_list, which a kernel
// may write past its matches); returns how many.
using SmallMatches = std::size_t (*)(const SmallCase& small, Match* out);

}  // namespace trimatch::detail
