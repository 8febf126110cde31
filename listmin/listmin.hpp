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

// Walks the cases whose [length, values...] lie wholly in [at, end), at most
// `most` of them: stores each list's minimum under the ceiling at out, leaves
// `at` after the last case walked and returns how many. A negative length
// has no values, as in answer_batch. *end is read, whatever it holds, as
// TokenReader::ahead() allows. out[0, most) may be written past the count
// returned.
using Walk = std::size_t (*)(const std::int32_t*& at, const std::int32_t* end, std::int32_t* out,
                             std::size_t most);
std::size_t walk_portable(const std::int32_t*& at, const std::int32_t* end, std::int32_t* out,
                          std::size_t most);
#if defined(FILTER_X86_KERNELS)
std::size_t walk_avx2(const std::int32_t*& at, const std::int32_t* end, std::int32_t* out,
                      std::size_t most);
#endif

// walk_avx2 where `usable` has AVX2, else walk_portable.
Walk choose_walk(const filter::cpu::Features& usable);

// Lays each of the n values in decimal at out, each with a newline after
// it, the bytes ReportWriter::write lays, and at most ReportWriter::longest
// bytes a value; returns their end.
using Report = char* (*)(const std::int32_t* values, std::size_t n, char* out);
char* report_portable(const std::int32_t* values, std::size_t n, char* out);
#if defined(FILTER_X86_KERNELS)
char* report_avx2(const std::int32_t* values, std::size_t n, char* out);
#endif

// report_avx2 where `usable` has AVX2, else report_portable.
Report choose_report(const filter::cpu::Features& usable);

}  // namespace detail

}  // namespace listmin
