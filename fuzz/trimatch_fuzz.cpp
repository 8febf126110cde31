// trimatch's whole batch logic against the literal triple scan: the report
// bytes, the diagnostic and the exit status must agree on any input and
// surroundings.
#include <cstdint>
#include <string>
#include <vector>

#include "harness.hpp"
#include "model.hpp"
#include "trimatch.hpp"

namespace {

// Triples the scan may visit in one input; past that the input is only run,
// not compared, so that every execution stays fast.
constexpr long long triple_cap = 1 << 20;

struct TooBig {};

fuzzing::Result model(const fuzzing::Setup& setup, std::size_t& last_end) {
  testing_support::ModelTokens in(setup.input, setup.read_fails_at_end);
  static const char* const ordinal[] = {"first", "second", "third"};
  fuzzing::Result result;
  long long triples = 0;
  try {
    const long long cases = in.next("the case count");
    for (long long i = 1; i <= cases; ++i) {
      long long length[3];
      for (int l = 0; l < 3; ++l) {
        length[l] =
            in.next(std::string("the ") + ordinal[l] + " length of case " + std::to_string(i));
      }
      std::vector<long long> list[3];
      for (int l = 0; l < 3; ++l) {
        for (long long j = 1; j <= length[l]; ++j) {
          list[l].push_back(in.next("value " + std::to_string(j) + " of case " + std::to_string(i) +
                                    "'s " + ordinal[l] + " list"));
        }
      }
      triples += static_cast<long long>(list[0].size() * list[1].size() * list[2].size());
      if (triples > triple_cap) throw TooBig();
      for (const long long a : list[0]) {
        for (const long long b : list[1]) {
          for (const long long c : list[2]) {
            if (a == b && b == c) result.out += std::to_string(a) + " ";
          }
        }
      }
    }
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
  try {
    const fuzzing::Result want = model(setup, last_end);
    const fuzzing::Result got =
        fuzzing::run_batch("trimatch", trimatch::answer_batch, setup, source);
    fuzzing::compare(setup, want, got, source, last_end);
  } catch (const TooBig&) {
    // Still run, under the sanitizers; the sink's cap bounds the report.
    fuzzing::run_batch("trimatch", trimatch::answer_batch, setup, source);
  }
  return 0;
}
