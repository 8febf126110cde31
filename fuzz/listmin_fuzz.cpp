// listmin's whole batch logic against a plain model: the report bytes, the
// diagnostic and the exit status must agree on any input and surroundings.
#include <cstdint>
#include <string>

#include "harness.hpp"
#include "listmin.hpp"
#include "listmin_kernels.hpp"
#include "listmin_model.hpp"

namespace {

// Sets last_end only when the model accepts the batch; after a failure it keeps the caller's 0,
// which the comparisons read only for a run with status 0.
fuzzing::Result model(const fuzzing::Setup& setup, std::size_t& last_end) {
  testing_support::ModelTokens in(setup.input, setup.read_fails_at_end);
  fuzzing::Result result;
  try {
    result.out = testing_support::listmin_model(in);
  } catch (const testing_support::ModelFailure& failure) {
    // A bad batch expects empty output whatever the sink's limit, so a program that wrote part of
    // its report before the error disagrees.
    return {"", std::string("listmin: ") + failure.what() + "\n", 1};
  }
  last_end = in.last_end();
  return fuzzing::through_sink("listmin", result, setup);
}

// Built once, before any input runs, so not under a level that an earlier run left set.
const std::vector<filter::cpu::Features> levels =
    testing_support::levels_of(listmin::detail::tables);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzzing::Setup setup(data, size, 1);
  std::size_t last_end = 0;
  const fuzzing::Result want = model(setup, last_end);
  const filter::cpu::Features level = fuzzing::pick_level(levels, setup.kernels);
  if (setup.from_file) {
    std::size_t after = 0;
    const fuzzing::Result got = fuzzing::run_from_file("listmin", listmin::answer_batch,
                                                       listmin::least_fold, setup, level, after);
    // For the input "1 2 5 3" and a newline, last_end is 7 and the descriptor must stand at 8;
    // without the newline, at 7.
    fuzzing::compare_file(setup, want, got, after, last_end);
    return 0;
  }
  fuzzing::Source source(setup);
  const fuzzing::Result got =
      fuzzing::run_batch("listmin", listmin::answer_batch, setup, source, level);
  fuzzing::compare(setup, want, got, source, last_end);
  return 0;
}
