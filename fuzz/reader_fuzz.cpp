// The token reader against std::from_chars and a plain recount: every token
// is split out, judged and placed on its line here without the reader's
// code, and the reader must give the same values and the same failure.
#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "harness.hpp"
#include "model.hpp"
#include "reader_calls.hpp"
#include "tokens/token_kernels.hpp"
#include "tokens/token_reader.hpp"

namespace {

bool separator(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

struct Expected {
  std::vector<std::int32_t> values;
  std::vector<std::size_t> ends;  // where each value's token ends
  std::string failure;
};

// The grammar (an optional sign, then one or more ASCII digits) decides the
// token's shape; std::from_chars decides its value and its range.
Expected expect(const std::string& text, bool fails_at_end) {
  Expected want;
  std::size_t line = 1;
  std::size_t i = 0;
  for (;;) {
    while (i < text.size() && separator(text[i])) line += text[i++] == '\n';
    if (i == text.size()) break;
    std::size_t j = i;
    while (j < text.size() && !separator(text[j])) ++j;
    const std::string token = text.substr(i, j - i);
    const std::size_t sign = token[0] == '+' || token[0] == '-';
    std::size_t digits_end = sign;  // the first byte after the sign that is not a digit
    while (digits_end < token.size() && token[digits_end] >= '0' && token[digits_end] <= '9') {
      ++digits_end;
    }
    const bool shape = token.size() > sign && digits_end == token.size();
    std::int32_t value = 0;
    // from_chars takes a minus but not a plus.
    const char* first = token.data() + (token[0] == '+');
    const char* last = token.data() + token.size();
    const auto [ptr, ec] = std::from_chars(first, last, value);
    const bool good = shape && ec == std::errc() && ptr == last;
    // A bad token longer than the 32 bytes shown is judged without its end.
    if (fails_at_end && j == text.size() && (good || token.size() <= 32)) {
      want.failure = "'standard input': Input/output error";
      return want;
    }
    if (!good) {
      want.failure = "line " + std::to_string(line) + ": expected X, found " +
                     testing_support::model_quote(token);
      // Digits out of range stay so when a non-digit follows them after the
      // bytes shown.
      bool out_of_range = shape && ec == std::errc::result_out_of_range;
      if (!shape && digits_end > 32) {
        std::int32_t ignored = 0;
        out_of_range = std::from_chars(first, token.data() + digits_end, ignored).ec ==
                       std::errc::result_out_of_range;
      }
      if (out_of_range) want.failure += " (out of range)";
      return want;
    }
    want.values.push_back(value);
    want.ends.push_back(j);
    i = j;
  }
  if (fails_at_end) {
    want.failure = "'standard input': Input/output error";
  } else {
    // The line where input ended: a final newline belongs to the line it ends.
    std::size_t newlines = 0;
    for (const char c : text) newlines += c == '\n';
    const std::size_t end = text.empty() || text.back() != '\n' ? newlines + 1 : newlines;
    want.failure = "line " + std::to_string(end) + ": expected X, found end of input";
  }
  return want;
}

std::string joined(const std::vector<std::int32_t>& values, const std::string& failure) {
  std::string all;
  for (const std::int32_t v : values) all += std::to_string(v) + "\n";
  return all + failure;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzzing::Setup setup(data, size);
  const Expected want = expect(setup.input, setup.read_fails_at_end);

  // The number of chunk sizes also picks the way in: next() a token at a
  // time, or next_n() in runs of the chunk sizes; and the kernels: the
  // portable ones with three sizes, else all the processor has, or, when
  // the last size is a multiple of four, the level before the portable one
  // (on AVX2: the portable window reader with the AVX2 newline count). The
  // windows run only where a block holds one.
  const std::size_t way = setup.chunks.size();
  static const std::vector<filter::cpu::Features> levels =
      testing_support::levels_of(filter::detail::reader_tables);
  const unsigned kernels = way == 3 ? 1 : setup.chunks.back() % 4 == 0 ? 2 : 0;
  filter::cpu::limit_usable(fuzzing::pick_level(levels, kernels));
  fuzzing::Source source(setup);
  filter::TokenReader in(source, setup.reader_block);
  std::vector<std::int32_t> values;
  // Each token is read only as far as the byte that ends it.
  auto check_reach = [&] {
    const std::size_t n = values.size() - 1;
    if (n < want.ends.size() && source.furthest_start > want.ends[n]) {
      std::fprintf(stderr, "token %zu ends at %zu, but a read began at %zu\n", n + 1, want.ends[n],
                   source.furthest_start);
      const fuzzing::Result model{joined(want.values, want.failure), "", 0};
      const fuzzing::Result got{joined(values, ""), "", 0};
      fuzzing::disagree("read past a token", setup, model, got);
    }
  };
  if (way == 1) {
    std::int32_t value = 0;
    while (in.next(value)) {
      values.push_back(value);
      check_reach();
    }
  } else {
    for (std::size_t turn = 0;; ++turn) {
      const std::uint64_t n = setup.chunks[turn % way];
      const std::uint64_t got =
          testing_support::next_n(in, n, [&](std::int32_t value) { values.push_back(value); });
      if (got < n) break;  // it looked for the next token, and rightly read on
      check_reach();
    }
  }
  const std::string failure = in.failure_message("X");
  if (values != want.values || failure != want.failure) {
    const fuzzing::Result model{joined(want.values, ""), want.failure, 1};
    const fuzzing::Result got{joined(values, ""), failure, 1};
    fuzzing::disagree("tokens or failure", setup, model, got);
  }
  return 0;
}
