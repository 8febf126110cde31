// listmin's kernels: what each does, each ISA's entry points, declared once
// for the kernel files and the table, and the table they are chosen from.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/kernel_table.hpp"
#include "tokens/token_kernels.hpp"

namespace listmin::detail {

// The least of `start` and the n values.
using Lowest = std::int32_t (*)(const std::int32_t* values, std::size_t n, std::int32_t start);

// Walks the cases whose [length, values...] lie wholly in [at, end), at most
// `most` of them: stores each list's minimum under the ceiling at out, leaves
// `at` after the last case walked and returns how many. A negative length
// has no values, as in answer_batch. *end is read, whatever it holds, as
// TokenReader::ahead() allows. out[0, most) may be written past the count
// returned.
using Walk = std::size_t (*)(const std::int32_t*& at, const std::int32_t* end, std::int32_t* out,
                             std::size_t most);

// Lays each of the n values in decimal at out, each with after_answer
// (listmin.hpp) after it, the bytes ReportWriter::write lays, and at most
// ReportWriter::longest bytes a value; returns their end.
using Report = char* (*)(const std::int32_t* values, std::size_t n, char* out);

struct Kernels {
  Lowest lowest;
  Walk walk;
  Report report;
};

namespace avx2 {
filter::Signature<Lowest> lowest;
filter::Signature<Walk> walk;
filter::Signature<Report> report;
}  // namespace avx2

namespace neon {
filter::Signature<Lowest> lowest;
filter::Signature<Walk> walk;
filter::Signature<Report> report;
}  // namespace neon

namespace portable {
filter::Signature<Lowest> lowest;
filter::Signature<Walk> walk;
filter::Signature<Report> report;
}  // namespace portable

extern const filter::KernelTable<Kernels> kernels;

// Every table a batch chooses from, for --debug and the tests:
// tables(visit) is visit(table...).
inline constexpr struct {
  template <class Visit>
  decltype(auto) operator()(Visit visit) const {
    return filter::detail::reader_tables(
        [&](const auto&... reader) { return visit(reader..., kernels); });
  }
} tables{};

}  // namespace listmin::detail
