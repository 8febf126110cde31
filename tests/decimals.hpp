// Values that test a decimal formatter: every length's edges and random
// values of every bit length.
#pragma once

#include <cstdint>
#include <vector>

namespace testing_support {

// Each power of ten and its neighbours, both signs, and the range's ends.
inline std::vector<std::int32_t> decimal_edges() {
  std::vector<std::int32_t> values = {0, 1, -1, 9, -9, INT32_MAX, INT32_MIN, INT32_MIN + 1};
  for (std::int64_t power = 10; power <= INT32_MAX; power *= 10) {
    for (const std::int64_t v : {power - 1, power, power + 1}) {
      values.push_back(static_cast<std::int32_t>(v));
      values.push_back(static_cast<std::int32_t>(-v));
    }
  }
  return values;
}

// n random values of every bit length, of alternate signs, onto `values`.
template <class Random>
void push_random_lengths(std::vector<std::int32_t>& values, Random& random, int n) {
  for (int k = 0; k < n; ++k) {
    values.push_back(static_cast<std::int32_t>(random() >> (random() % 32)) * (k % 2 ? -1 : 1));
  }
}

}  // namespace testing_support
