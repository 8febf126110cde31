// trimatch's batch: every value common to the three lists of a case, once
// per combination of positions that holds it.
#pragma once

#include <string>
#include <vector>

#include "report_writer.hpp"
#include "token_reader.hpp"

namespace trimatch {

class MatchCounter;

// Reads a batch (a case count, then per case three lengths and three lists)
// and writes every value common to the three lists of a case, once per
// combination of positions that holds it, in first-list order, each followed
// by a blank, case after case, on one line. Matches are counted with a
// secret hash of this run, or with `counter` (match_counter.hpp; the
// fuzzers choose its hash); a case whose lists are all short is answered
// directly instead, unless the counter hashes every list.
void answer_batch(filter::TokenReader& in, filter::ReportWriter& out, filter::Crew& crew);
void answer_batch(filter::TokenReader& in, filter::ReportWriter& out, filter::Crew& crew,
                  MatchCounter& counter);

// The kernels a batch would choose now, "COMPONENT: NAME" each.
std::vector<std::string> kernels();

}  // namespace trimatch
