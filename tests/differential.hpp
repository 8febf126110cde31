// Random batches through a program's batch logic and through a plain model
// of it, in process (odd chunks, tiny blocks; from a file read in parallel
// in chunks of a few bytes; from a pipe read on threads in slots of a few
// bytes; once for every kernel level of the program's tables) and now and
// then as the built program: the report, the exit status, the diagnostic
// and the offset left after the batch must agree.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "chunks.hpp"
#include "driver/program.hpp"
#include "kernel_levels.hpp"
#include "model.hpp"
#include "pipe_writer.hpp"
#include "process.hpp"
#include "threads/stream_feed.hpp"

namespace testing_support {

// What run_filter would give, with the input in random chunks and blocks
// small enough that tokens straddle refills.
inline Outcome run_in_process(const char* prog, filter::Batch batch, const std::string& text,
                              std::mt19937_64& random) {
  ChunkSource source(text, {static_cast<std::size_t>(1 + random() % 9),
                            static_cast<std::size_t>(1 + random() % 200)});
  StringSink sink;
  filter::TokenReader in(source, 1 + random() % 64);
  filter::Crew crew(static_cast<unsigned>(1 + random() % 3));
  filter::ReportWriter out(sink, 12 + random() % 64);
  return answer_on(prog, batch, in, out, sink, crew);
}

// What run_filter gives when it reads a regular file in parallel, forced on
// a small one: chunks of a few bytes (so tokens, lists and errors fall on
// every side of a cut), now and then long enough for the windows to run,
// on two to four threads, each chunk folded by `fold` if it has a step,
// the report's text laid on up to three. `after` is where the descriptor
// is left after a good batch.
inline Outcome run_in_parallel(const char* prog, filter::Batch batch, filter::Fold fold,
                               const std::string& text, std::mt19937_64& random,
                               std::uint64_t& after) {
  const BatchFile file(std::string(static_cast<std::size_t>(random() % 3), '#') + " ", text);
  const auto feed_threads = static_cast<unsigned>(2 + random() % 3);
  const auto chunk =
      static_cast<std::size_t>(random() % 4 == 0 ? 64 + random() % 256 : 1 + random() % 40);
  const std::size_t reader_block = 1 + random() % 64;
  const auto reader_threads = static_cast<unsigned>(1 + random() % 3);
  const std::size_t writer_block = 12 + random() % 64;
  const auto writer_threads = static_cast<unsigned>(1 + random() % 3);
  StringSink sink;
  const Outcome outcome =
      answer_from_file(prog, batch, fold, file, feed_threads, chunk, reader_block, reader_threads,
                       sink, writer_block, writer_threads);
  after = file.offset();
  return outcome;
}

// What run_filter gives when it reads a large stream, forced on a small
// one: through a pipe written in pieces of a few bytes, now and then with
// pauses, by a stream feed on two to four threads with slots of a few
// bytes, its threads started after a few slots, each slot folded by `fold`.
// `left` is what the batch left in the pipe; `block`, the most a read reads.
inline Outcome run_from_pipe(const char* prog, filter::Batch batch, filter::Fold fold,
                             const std::string& text, std::mt19937_64& random, std::uint64_t& left,
                             std::size_t& block) {
  std::vector<std::size_t> pieces = {static_cast<std::size_t>(1 + random() % 300),
                                     static_cast<std::size_t>(1 + random() % 7)};
  if (random() % 8 == 0) pieces = {pieces[0], 0, text.size()};  // a pause, once
  PipeWriter writer(text, pieces);
  const auto feed_threads = static_cast<unsigned>(2 + random() % 3);
  block = static_cast<std::size_t>(random() % 4 == 0 ? 64 + random() % 256 : 1 + random() % 40);
  Outcome outcome;
  {
    filter::Crew feed_crew(feed_threads);  // outlives the feed, whose workers are its
    filter::FdSource source(writer.fd());
    filter::TokenReader in(source, 1 + random() % 64);
    in.take_runs_from(std::make_unique<filter::StreamFeed>(writer.fd(), feed_crew, feed_threads,
                                                           fold, block, random() % (3 * block)));
    filter::Crew batch_crew(static_cast<unsigned>(1 + random() % 3));
    StringSink sink;
    filter::ReportWriter out(sink, 12 + random() % 64);
    outcome = answer_on(prog, batch, in, out, sink, batch_crew);
  }
  left = writer.rest().size();
  return outcome;
}

// `batch` and `fold` as the program's own (filter::Program);
// `model(tokens)` gives the report or throws ModelFailure;
// `generate(random)` gives a batch's text; `tables` is the program's list of
// the tables the batch chooses from (listmin::detail::tables).
template <class Model, class Generate, class Tables>
void check_against_model(const char* prog, const std::string& program, filter::Batch batch,
                         filter::Fold fold, Model model, Generate generate, int rounds,
                         Tables tables) {
  const std::vector<Features> levels = levels_of(tables);
  const auto kernels = [tables](Features level) { return chosen_in(level, tables); };
  std::mt19937_64 random(static_cast<std::uint64_t>(rounds));
  for (int n = 0; n < rounds; ++n) {
    const std::string text = generate(random);
    Outcome want;
    std::uint64_t want_after = 0;  // the byte after the one that ended the last token
    try {
      ModelTokens tokens(text);
      want = {model(tokens), "", 0};
      want_after = std::min<std::uint64_t>(tokens.last_end() + 1, text.size());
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

      std::uint64_t after = 0;
      {
        const AtLevel at(level);
        got = run_in_parallel(prog, batch, fold, text, random, after);
      }
      ASSERT_EQ(got.out, want.out) << kernels(level) << ", in parallel: " << text;
      ASSERT_EQ(got.err, want.err) << kernels(level) << ", in parallel: " << text;
      ASSERT_EQ(got.status, want.status) << kernels(level) << ", in parallel: " << text;
      if (want.status == 0) {
        ASSERT_EQ(after, want_after) << kernels(level) << ", in parallel: " << text;
      }
    }
    {
      // A level a round: a pipe's threads cost more than the levels differ.
      const Features level = levels[static_cast<std::size_t>(n) % levels.size()];
      Outcome got;
      std::uint64_t left = 0;
      std::size_t block = 0;
      {
        const AtLevel at(level);
        got = run_from_pipe(prog, batch, fold, text, random, left, block);
      }
      ASSERT_EQ(got.out, want.out) << kernels(level) << ", from a pipe: " << text;
      ASSERT_EQ(got.err, want.err) << kernels(level) << ", from a pipe: " << text;
      ASSERT_EQ(got.status, want.status) << kernels(level) << ", from a pipe: " << text;
      // Read past the batch's end: one read at most, as the reader's own block.
      if (want.status == 0) {
        ASSERT_GE(left + block, text.size() - want_after)
            << kernels(level) << ", from a pipe, reads of " << block << ": " << text;
      }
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
