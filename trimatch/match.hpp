// A matched position of a first list, as the counter and the small-case
// kernels give it: its value and how many times it is written.
#pragma once

#include <cstdint>

namespace trimatch {

struct Match {
  std::int32_t value;
  std::uint64_t times;
};

}  // namespace trimatch
