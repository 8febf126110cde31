// trimatch's whole batch logic against the literal triple scan, or a plain
// count where the scan would take too long: the report bytes, the
// diagnostic and the exit status must agree on any input, surroundings and
// hash.
#include <cstdint>
#include <string>

#include "counter_options.hpp"
#include "harness.hpp"
#include "trimatch.hpp"
#include "trimatch_kernels.hpp"
#include "trimatch_model.hpp"

namespace {

// Triples the scan may visit in one input; past that the batch is counted.
constexpr long long triple_cap = 1 << 20;

fuzzing::Result model(const fuzzing::Setup& setup, std::size_t& last_end) {
  fuzzing::Result result;
  const auto counted = [&] {
    testing_support::ModelTokens in(setup.input, setup.read_fails_at_end);
    result.out = testing_support::trimatch_count_model(in, fuzzing::Sink::cap);
    last_end = in.last_end();
  };
  try {
    if (setup.expanded) {
      counted();
    } else {
      try {
        testing_support::ModelTokens in(setup.input, setup.read_fails_at_end);
        result.out = testing_support::trimatch_model(in, triple_cap);
        last_end = in.last_end();
      } catch (const testing_support::TooManyTriples&) {
        counted();
      }
    }
  } catch (const testing_support::ModelFailure& failure) {
    return {"", std::string("trimatch: ") + failure.what() + "\n", 1};
  }
  return fuzzing::through_sink("trimatch", result, setup);
}

// The hash the input chose, whether the counter may index lists by value
// or count them by bitmaps, and whether its lists are shared among threads; a batch is a
// plain function, so they are kept here.
trimatch::CounterOptions chosen;

void answer_with_chosen_hash(filter::TokenReader& in, filter::ReportWriter& out,
                             filter::Crew& crew) {
  trimatch::answer_batch(in, out, crew, chosen);
}

const std::vector<filter::cpu::Features> levels =
    testing_support::levels_of(trimatch::detail::tables);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzzing::Setup setup(data, size, 3);
  chosen.hash = trimatch::CounterOptions::Hash{setup.hash_multiplier, setup.hash_offset};
  chosen.modes = setup.may_index ? trimatch::CounterOptions::Modes::by_span
                                 : trimatch::CounterOptions::Modes::hashed;
  chosen.share_always = setup.threads > 1;
  std::size_t last_end = 0;
  const fuzzing::Result want = model(setup, last_end);
  const filter::cpu::Features level = fuzzing::pick_level(levels, setup.kernels);
  if (setup.from_file) {
    std::size_t after = 0;
    const fuzzing::Result got = fuzzing::run_from_file("trimatch", answer_with_chosen_hash,
                                                       filter::Fold(), setup, level, after);
    fuzzing::compare_file(setup, want, got, after, last_end);
    return 0;
  }
  fuzzing::Source source(setup);
  const fuzzing::Result got =
      fuzzing::run_batch("trimatch", answer_with_chosen_hash, setup, source, level);
  fuzzing::compare(setup, want, got, source, last_end);
  return 0;
}
