// trimatch's batch: every value common to the three lists of a case, once
// per combination of positions that holds it.
#pragma once

#include <string>
#include <vector>

#include "counter_options.hpp"
#include "report/report_writer.hpp"
#include "tokens/token_reader.hpp"

namespace trimatch {

// The report: each match in decimal, then this, all on one line with no
// newline at its end.
constexpr char after_match = ' ';

// Reads a batch (a case count, then per case three lengths and three lists)
// and writes every value common to the three lists of a case, once per
// combination of positions that holds it, in first-list order, each followed
// by a blank, case after case, on one line. Matches are counted as the
// options say (the program's own choices by default; the tests and fuzzers
// force a mode, a hash or threads); a case whose lists are all short is
// answered directly instead, unless every list is to be hashed.
void answer_batch(filter::TokenReader& in, filter::ReportWriter& out, filter::Crew& crew,
                  const CounterOptions& options = {});

// The kernels a batch would choose now, "COMPONENT: NAME" each.
std::vector<std::string> kernels();

}  // namespace trimatch
