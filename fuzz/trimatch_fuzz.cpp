// trimatch's whole batch logic against the literal triple scan: the report
// bytes, the diagnostic and the exit status must agree on any input and
// surroundings.
#include <cstdint>
#include <string>

#include "cpu.hpp"
#include "harness.hpp"
#include "model.hpp"
#include "trimatch.hpp"

namespace {

// Triples the scan may visit in one input; past that the input is only run,
// not compared, so that every execution stays fast.
constexpr long long triple_cap = 1 << 20;

fuzzing::Result model(const fuzzing::Setup& setup, std::size_t& last_end) {
  testing_support::ModelTokens in(setup.input, setup.read_fails_at_end);
  fuzzing::Result result;
  try {
    result.out = testing_support::trimatch_model(in, triple_cap);
  } catch (const testing_support::ModelFailure& failure) {
    return {"", std::string("trimatch: ") + failure.what() + "\n", 1};
  }
  last_end = in.last_end();
  return fuzzing::through_sink("trimatch", result, setup);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzzing::Setup setup(data, size);
  std::size_t last_end = 0;
  fuzzing::Source source(setup);
  // As in the reader's target, three chunk sizes choose the portable kernels.
  filter::cpu::allow_simd(setup.chunks.size() != 3);
  try {
    const fuzzing::Result want = model(setup, last_end);
    const fuzzing::Result got =
        fuzzing::run_batch("trimatch", trimatch::answer_batch, setup, source);
    fuzzing::compare(setup, want, got, source, last_end);
  } catch (const testing_support::TooManyTriples&) {
    // Still run, under the sanitizers; the sink's cap bounds the report.
    fuzzing::run_batch("trimatch", trimatch::answer_batch, setup, source);
  }
  filter::cpu::allow_simd(true);
  return 0;
}
