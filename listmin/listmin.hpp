#pragma once

#include <cstddef>
#include <cstdint>

#include "cpu.hpp"
#include "input.hpp"
#include "output.hpp"

namespace listmin {

// Answers never exceed this: the minimum starts here, not at INT32_MAX.
constexpr std::int32_t ceiling = 999;

// Reads a batch (a case count, then per case a length and that many values)
// and writes each list's minimum under the ceiling, a line per case.
void answer_batch(filter::TokenReader& in, filter::ReportWriter& out);

namespace detail {

// The least of `start` and the n values.
using Lowest = std::int32_t (*)(const std::int32_t* values, std::size_t n, std::int32_t start);
std::int32_t lowest_portable(const std::int32_t* values, std::size_t n, std::int32_t start);
#if defined(FILTER_X86_KERNELS)
std::int32_t lowest_avx2(const std::int32_t* values, std::size_t n, std::int32_t start);
#endif

// lowest_avx2 where `usable` has AVX2, else lowest_portable.
Lowest choose_lowest(const filter::cpu::Features& usable);

}  // namespace detail

}  // namespace listmin
