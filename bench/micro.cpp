// Microbenchmarks of the shared token reader and report writer, beside the
// standard functions they are built on or measured against.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/kernel_testing.hpp"
#include "report/report_writer.hpp"
#include "tokens/token_reader.hpp"

namespace {

// Tokens of MIN..MAX digits, half negative, sixteen to a line.
std::string tokens(int min_digits, int max_digits, std::size_t count, const char* separator = " ") {
  // The seed is fixed, so calls with the same arguments build the same text, and benchmarks of one
  // shape are timed on identical input.
  std::mt19937_64 random(20261220);
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    const int digits =
        min_digits +
        static_cast<int>(random() % static_cast<unsigned>(max_digits - min_digits + 1));
    // The range of values with this many digits: 3 digits give 100 to 999, and 10 give 1000000000
    // to 2147483647, where the cap keeps tokens within int32. The sums need 64 bits, as lo * 10 -
    // 1 then reaches 9999999999. For one digit lo drops to 0 only after hi is derived from it;
    // done earlier, hi would be -1.
    std::int64_t lo = 1;
    for (int d = 1; d < digits; ++d) lo *= 10;
    const std::int64_t hi = std::min<std::int64_t>(lo * 10 - 1, INT32_MAX);
    if (digits == 1) lo = 0;
    const std::int64_t v =
        lo + static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(hi - lo + 1));
    text += std::to_string(random() % 2 ? -v : v);
    // The last token gets a separator too, so the text can be joined to its own start without two
    // tokens running together.
    text += i % 16 == 15 ? "\n" : separator;
  }
  return text;
}

// The text again and again, as read(2) would hand it out.
class Repeat final : public filter::ByteSource {
 public:
  // Only a reference is kept: the string must outlive this source.
  explicit Repeat(const std::string& text) : text_(text) {}
  long read(char* buf, std::size_t n) override {
    // A read stops short at the text's end and the next one starts over: with 10 bytes, at_ 8 and
    // n 4, it copies 2 bytes and at_ returns to 0. The text must not be empty, as the position is
    // taken modulo its size.
    const std::size_t size = std::min(n, text_.size() - at_);
    std::memcpy(buf, text_.data() + at_, size);
    at_ = (at_ + size) % text_.size();
    return static_cast<long>(size);
  }

 private:
  const std::string& text_;
  std::size_t at_ = 0;
};

// Tokens in a text and also tokens taken in a pass, so each pass consumes one text's worth and
// text.size() is its byte count.
constexpr std::size_t count = 1 << 20;

void shape_args(benchmark::internal::Benchmark* b) {
  b->Args({1, 3})->Args({1, 10})->Args({9, 10});
}

void reader_next(benchmark::State& state) {
  const std::string text =
      tokens(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), count);
  Repeat source(text);
  filter::TokenReader in(source);
  std::int64_t sum = 0;
  // The reader is built once, outside the timed loop, and each pass goes on where the last one
  // stopped.
  for (auto _ : state) {
    for (std::size_t i = 0; i < count; ++i) {
      std::int32_t v = 0;
      if (!in.next(v)) state.SkipWithError("read failed");
      sum += v;
    }
  }
  // Makes the result count as used, so that the compiler cannot drop the work that led to it.
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(reader_next)->Apply(shape_args);

// A minimum of `count` tokens of `text` a pass, through next_runs().
void time_next_runs(benchmark::State& state, const std::string& text) {
  Repeat source(text);
  filter::TokenReader in(source);
  std::int32_t minimum = 999;
  for (auto _ : state) {
    // Folds each run it is handed into one minimum, whatever the run's length; a total other than
    // count means that the input ended or failed early.
    const auto lowest = [&](const std::int32_t* values, std::size_t n) {
      for (std::size_t k = 0; k < n; ++k) minimum = std::min(minimum, values[k]);
    };
    if (in.next_runs(count, lowest) != count) {
      state.SkipWithError("read failed");
    }
  }
  benchmark::DoNotOptimize(minimum);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void reader_next_runs(benchmark::State& state) {
  const std::string text =
      tokens(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), count);
  time_next_runs(state, text);
}
BENCHMARK(reader_next_runs)->Apply(shape_args);

// The same with the SIMD path off: the portable path alone.
void reader_next_runs_portable(benchmark::State& state) {
  // The limit must be in place before reader_next_runs() builds its reader, and must be lifted
  // afterwards, or benchmarks run later in the process would be held to it too.
  filter::cpu::limit_usable({});
  reader_next_runs(state);
  filter::cpu::limit_usable(filter::cpu::every_feature);
}
BENCHMARK(reader_next_runs_portable)->Apply(shape_args);

// Doubled blanks: every token then goes through next()'s separator skip.
void reader_separators(benchmark::State& state) {
  // Line ends stay single newlines, so 15 of 16 gaps are doubled. The text is longer than the 1 to
  // 10 digit shape's, which makes items a second the fairer figure to compare.
  const std::string text = tokens(1, 10, count, "  ");
  time_next_runs(state, text);
}
BENCHMARK(reader_separators);

// The standard parser on the same text, given the token boundaries for free.
void std_from_chars(benchmark::State& state) {
  const std::string text =
      tokens(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), count);
  std::int32_t minimum = 999;
  for (auto _ : state) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
      std::int32_t v = 0;
      // ptr is just past the digits, and the 1 steps over the separator, which must therefore be a
      // single byte. On "12 -7\n" p moves from 0 to 3 to 6, which is the end.
      p = std::from_chars(p, end, v).ptr + 1;
      minimum = std::min(minimum, v);
    }
  }
  benchmark::DoNotOptimize(minimum);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(std_from_chars)->Apply(shape_args);

// Reports every byte as written without looking at it, so the writer benchmarks make no system
// call for output.
class NullSink final : public filter::ByteSink {
 public:
  long write(const char*, std::size_t n) override { return static_cast<long>(n); }
};

void writer_write(benchmark::State& state) {
  std::mt19937 random(20261220);
  std::vector<std::int32_t> values(4096);
  // Values from -1000 to 999, drawn before the timed loop so that the generator's cost stays out.
  // The cast comes before the subtraction, which has to be signed.
  for (auto& v : values) v = static_cast<std::int32_t>(random() % 2000) - 1000;
  NullSink sink;
  filter::ReportWriter out(sink);
  for (auto _ : state) {
    for (const std::int32_t v : values) out.write(v, '\n');
  }
  out.close();
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}
BENCHMARK(writer_write);

void writer_repeated(benchmark::State& state) {
  NullSink sink;
  filter::ReportWriter out(sink);
  const auto times = static_cast<std::uint64_t>(state.range(0));
  for (auto _ : state) out.write_repeated(-7, ' ', times);
  out.close();
  state.SetItemsProcessed(state.iterations() * state.range(0));
  // Each repeat is three bytes, "-7" and its blank, so 100 repeats count as 300 bytes.
  state.SetBytesProcessed(state.iterations() * state.range(0) * 3);
}
BENCHMARK(writer_repeated)->Arg(1)->Arg(100)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
