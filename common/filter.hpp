// What both programs' main() share: standard input and output wired to the
// reader and writer, and a failure turned into a diagnostic and exit status 1.
#pragma once

#include "input.hpp"
#include "output.hpp"

namespace filter {

// Reads one batch from `in` and writes its report to `out`; throws Failure
// (or std::bad_alloc) before writing anything when the batch is malformed.
using Batch = void (*)(TokenReader& in, ReportWriter& out);

// Runs `batch` on standard input and output. Returns the exit status: 0, or
// 1 after a line "prog: message" on the error stream.
int run_filter(const char* prog, Batch batch) noexcept;

}  // namespace filter
