// Random batches through a program's batch logic and through a plain model
// of it, in process (odd chunks, tiny blocks; once for every kernel level of
// the program's tables) and now and then as the built program: the report,
// the exit status and the diagnostic must agree.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "chunks.hpp"
#include "kernel_levels.hpp"
#include "model.hpp"
#include "process.hpp"
#include "program.hpp"

namespace testing_support {

// What run_filter would give, with the input in random chunks and blocks
// small enough that tokens straddle refills.
inline Outcome run_in_process(const char* prog, filter::Batch batch, const std::string& text,
                              std::mt19937_64& random) {
  ChunkSource source(text, {static_cast<std::size_t>(1 + random() % 9),
                            static_cast<std::size_t>(1 + random() % 200)});
  StringSink sink;
  filter::TokenReader in(source, 1 + random() % 64);
  filter::ReportWriter out(sink, 12 + random() % 64);
  return answer_on(prog, batch, in, out, sink);
}

// `model(tokens)` gives the report or throws ModelFailure;
// `generate(random)` gives a batch's text; `tables` is the program's list of
// the tables the batch chooses from (listmin::detail::tables).
template <class Model, class Generate, class Tables>
void check_against_model(const char* prog, const std::string& program, filter::Batch batch,
                         Model model, Generate generate, int rounds, Tables tables) {
  const std::vector<Features> levels = levels_of(tables);
  const auto kernels = [tables](Features level) { return chosen_in(level, tables); };
  std::mt19937_64 random(static_cast<std::uint64_t>(rounds));
  for (int n = 0; n < rounds; ++n) {
    const std::string text = generate(random);
    Outcome want;
    try {
      ModelTokens tokens(text);
      want = {model(tokens), "", 0};
    } catch (const ModelFailure& failure) {
      want = {"", std::string(prog) + ": " + failure.what() + "\n", 1};
    }
    for (const Features level : levels) {
      Outcome got;
      {
        const AtLevel at(level);
        got = run_in_process(prog, batch, text, random);
      }
      ASSERT_EQ(got.out, want.out) << kernels(level) << ": " << text;
      ASSERT_EQ(got.err, want.err) << kernels(level) << ": " << text;
      ASSERT_EQ(got.status, want.status) << kernels(level) << ": " << text;
    }
    if (n % 20 == 0) {
      const Outcome ran = run(program, text);
      ASSERT_EQ(ran.out, want.out) << text;
      ASSERT_EQ(ran.err, want.err) << text;
      ASSERT_EQ(ran.status, want.status) << text;
    }
  }
}

}  // namespace testing_support
