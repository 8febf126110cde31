// The token reader's runs taken a value at a time, as the tests and fuzzers
// read them to compare with a model.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tokens/token_reader.hpp"

namespace testing_support {

// Up to n tokens, each handed to take(value): the same tokens as n calls of
// next(). Returns how many were read.
template <class Take>
std::uint64_t next_n(filter::TokenReader& in, std::uint64_t n, Take take) {
  return in.next_runs(n, [&take](const std::int32_t* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) take(values[i]);
  });
}

}  // namespace testing_support
