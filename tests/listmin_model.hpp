// listmin's plain model, on the reader's (model.hpp).
#pragma once

#include <algorithm>
#include <string>

#include "model.hpp"

namespace testing_support {

// listmin from the rules: each list's minimum under the ceiling of 999.
inline std::string listmin_model(ModelTokens& in) {
  std::string out;
  const long long cases = in.next("the case count");
  for (long long i = 1; i <= cases; ++i) {
    const long long length = in.next("the list length of case " + std::to_string(i));
    long long minimum = 999;
    for (long long j = 1; j <= length; ++j) {
      minimum = std::min<long long>(minimum, in.next_as([&] {
        return "value " + std::to_string(j) + " of case " + std::to_string(i) + "'s " +
               std::to_string(length) + (length == 1 ? " value" : " values");
      }));
    }
    out += std::to_string(minimum) + "\n";
  }
  return out;
}

}  // namespace testing_support
