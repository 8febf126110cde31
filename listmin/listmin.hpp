// listmin's batch: each list's minimum under a ceiling, a line per case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "report/report_writer.hpp"
#include "tokens/token_reader.hpp"

namespace listmin {

// Answers never exceed this: the minimum starts here, not at INT32_MAX.
constexpr std::int32_t ceiling = 999;

// The report: each answer in decimal, then this, a line a case. Every
// kernel that lays answers takes it from here.
constexpr char after_answer = '\n';

// Reads a batch (a case count, then per case a length and that many values)
// and writes each list's minimum under the ceiling, a line per case.
// The writer's threads are the crew's; the batch itself takes none.
void answer_batch(filter::TokenReader& in, filter::ReportWriter& out, filter::Crew& crew);

// The least of `from` and the n values, by the kernel a batch would choose:
// what answer_batch takes long lists by, and a chunk feed folds them with,
// from no value at all.
std::int32_t least(const std::int32_t* values, std::size_t n, std::int32_t from);
inline constexpr filter::Fold least_fold{least, INT32_MAX};

// The kernels a batch would choose now, "COMPONENT: NAME" each.
std::vector<std::string> kernels();

}  // namespace listmin
