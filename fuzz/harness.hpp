// What the fuzz targets share: the fuzz data taken apart into an input and
// the surroundings it meets (block sizes, the chunks it arrives in, how the
// ends fail), in-memory ends that play those surroundings, and the abort
// that prints both sides of a disagreement.
#pragma once

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "chunks.hpp"
#include "kernel_levels.hpp"
#include "report/report_writer.hpp"
#include "tokens/token_reader.hpp"

namespace fuzzing {

// The tokens of `text`, whatever their bytes: what lies between separators.
inline std::vector<std::string> tokens_of(const std::string& text) {
  std::vector<std::string> tokens;
  bool in_token = false;
  for (const char c : text) {
    const bool separator = c == ' ' || (c >= '\t' && c <= '\r');
    if (!separator && !in_token) tokens.emplace_back();
    if (!separator) tokens.back() += c;
    in_token = !separator;
  }
  return tokens;
}

// `part` with each token that spells an integer one less, the others as
// they are: as many tokens, one blank after each.
inline std::string lowered(const std::string& part) {
  std::string out;
  for (const std::string& token : tokens_of(part)) {
    long long value = 0;
    const char* const first = token.data() + (token[0] == '+');
    const char* const last = token.data() + token.size();
    const auto [end, error] = std::from_chars(first, last, value);
    const bool sign_twice = token.size() > 1 && token[0] == '+' && token[1] == '-';
    const bool integer = !sign_twice && error == std::errc() && end == last && value != LLONG_MIN;
    out += (integer ? std::to_string(value - 1) : token) + " ";
  }
  return out;
}

// A batch of one case (two when a further part follows) whose lists are
// `parts` repeated, a blank after each copy: the first to at least
// `first_length` values, the others `repeats` times, or to at least
// `others_length` values where that is not 0. With `lowered_at` (1 to 3),
// the first list's copy that far into it in quarters is lowered(), so that
// its least lies there alone. Its lengths are counted from the parts'
// tokens, so the batch keeps in step whatever they hold; the part after
// the lists' is a second case, written out.
inline std::string expand(const std::vector<std::string>& parts, std::size_t lists,
                          std::size_t first_length, std::size_t repeats, std::size_t others_length,
                          unsigned lowered_at = 0) {
  std::string lengths;
  std::string body;
  for (std::size_t l = 0; l < lists; ++l) {
    const std::string& part = l < parts.size() ? parts[l] : std::string();
    const std::size_t n = tokens_of(part).size();
    const std::size_t least = l == 0 ? first_length : others_length;
    std::size_t times = repeats;
    if (least != 0) times = n == 0 ? 0 : (least + n - 1) / n;
    lengths += " " + std::to_string(n * times);
    body += "\n";
    const std::size_t odd = l == 0 && lowered_at != 0 ? times * lowered_at / 4 : times;
    for (std::size_t k = 0; k < times; ++k) body += k == odd ? lowered(part) : part + " ";
  }
  const bool second = parts.size() > lists;
  std::string text = (second ? "2" : "1") + lengths + body;
  if (second) text += "\n" + parts[lists];
  return text;
}

// A batch whose report holds every token of `text`, so that any value the
// input spells is written: for listmin (`lists` 1) a case of each token
// alone, for trimatch one case of three lists, each the whole text.
inline std::string echo(const std::string& text, std::size_t lists) {
  const std::vector<std::string> tokens = tokens_of(text);
  if (lists == 1) {
    std::string batch = std::to_string(tokens.size());
    for (const std::string& token : tokens) batch += " 1 " + token;
    return batch;
  }
  std::string batch = "1";
  for (std::size_t l = 0; l < lists; ++l) batch += " " + std::to_string(tokens.size());
  for (std::size_t l = 0; l < lists; ++l) batch += "\n" + text;
  return batch;
}

// The first bytes of the data choose the surroundings; the rest is the
// input. Missing header bytes count as zero, so any data is a case.
//   byte 0: reader block 1..64 (bit 6: the default block); bit 7: the read
//           after the last byte fails with EIO instead of reporting the end
//   byte 1: writer block 1..64 (bit 6: the default block); bit 7: the sink
//           holds only byte 2's count of bytes, then fails (bit 6 of byte 3:
//           by writing nothing rather than with ENOSPC)
//   byte 3: most bytes a write takes, 1..64, or any number when bit 7 is set
//   byte 4: the number of chunk sizes, 1..4, that follow, each 1..256: the
//           input arrives in those chunks, in turn
// The batch targets (`lists` 1 for listmin, 3 for trimatch) take five bytes
// more, after the chunk sizes:
//   byte A: bits 0, 6 and 7 (bit 0 lowest): the kernels, a level counted
//           back from the portable one (pick_level()): 0 all this processor
//           has, 1 the portable kernels alone; bits 1-4 equal to 1:
//           expanded lists (an input in sixteen, as they run slower): the
//           input is cut at '|' into parts for expand(), so that a short
//           input reaches lists of tens of thousands of values; equal
//           to 2: echoed tokens, the input made a batch by echo(); bit 5:
//           trimatch's counter may index a first list by value or by rank,
//           as the program's does, instead of always hashing it, and a case
//           of short lists is answered directly
//   byte B: trimatch's hash multiplier: below 128 the byte itself (made odd;
//           degenerate, so that small values collide), else a mixing one
//   byte C: trimatch's hash offset, as its top byte (255: the last bucket,
//           so that a search past a full bucket wraps around)
//   byte D: with expanded lists, the first list's least length: 8192 +
//           32 * D values, a hash table of about the cache's size (sized
//           as one past it from 14336 values on); from 240 on, 65536 + 64 *
//           (D - 240), one past it and on huge pages
//   byte E: with expanded lists, the other lists' repeats, 1 + E % 8,
//           but for 7, each to at least 2^17 values, so that a value of
//           a pattern of two is counted 2^16 times;
//           bits 3-4: the threads the batch may use, 1 + (E >> 3) % 4 (for
//           trimatch, with more than one, every list the counter can share
//           is counted on them, however short); bit 5: the input is a
//           regular file, after a few bytes that are not the batch's, read
//           in parallel as run_filter reads one, on at least two threads
//           (no read error at its end), in chunks of the first chunk size
//           up to 192 bytes, or from 193 on of (size - 192) KiB, so that a
//           chunk holds several of the pieces and windows a worker
//           converts at a time; bits 6-7: with expanded lists, the first
//           list's copy of its pattern a quarter, half or three quarters
//           (1 to 3) into it has every value one less, its least there
//           alone: within a chunk, in any of its pieces
struct Setup {
  std::size_t reader_block = 1;
  bool read_fails_at_end = false;
  std::size_t writer_block = 1;
  bool write_fails = false;
  bool write_returns_zero = false;
  std::size_t write_limit = 0;
  std::size_t write_piece = 1;
  std::vector<std::size_t> chunks;
  unsigned kernels = 0;  // for pick_level()
  bool expanded = false;
  bool echoed = false;
  bool may_index = false;
  unsigned threads = 1;
  bool from_file = false;
  std::size_t file_chunk = 1;
  std::uint64_t hash_multiplier = 1;
  std::uint64_t hash_offset = 0;
  std::string input;

  Setup(const std::uint8_t* data, std::size_t size, std::size_t lists = 0) {
    std::size_t at = 0;
    auto take = [&]() -> unsigned { return at < size ? data[at++] : 0; };
    const unsigned r = take();
    reader_block = r & 0x40 ? filter::TokenReader::default_block : 1 + (r & 63);
    read_fails_at_end = (r & 0x80) != 0;
    const unsigned w = take();
    writer_block = w & 0x40 ? filter::ReportWriter::default_block : 1 + (w & 63);
    write_fails = (w & 0x80) != 0;
    write_limit = take();
    const unsigned p = take();
    write_piece = p & 0x80 ? SIZE_MAX : 1 + (p & 63);
    write_returns_zero = (p & 0x40) != 0;
    const unsigned count = 1 + take() % 4;
    for (unsigned k = 0; k < count; ++k) chunks.push_back(1 + take());
    std::size_t first_length = 0;
    std::size_t repeats = 0;
    std::size_t others_length = 0;
    unsigned lowered_at = 0;
    if (lists > 0) {
      const unsigned a = take();
      kernels = (a & 1) | (a >> 5 & 6);
      expanded = (a >> 1) % 16 == 1;
      echoed = (a >> 1) % 16 == 2;
      may_index = (a & 0x20) != 0;
      const unsigned b = take();
      hash_multiplier = b < 128 ? b : 0x9E3779B97F4A7C15 ^ (std::uint64_t{b} << 40);
      hash_offset = std::uint64_t{take()} << 56;
      const unsigned d = take();
      first_length = d < 240 ? 8192 + 32 * d : 65536 + 64 * (d - 240);
      const unsigned e = take();
      repeats = 1 + e % 8;
      if (e % 8 == 7) others_length = std::size_t{1} << 17;
      threads = 1 + (e >> 3) % 4;
      from_file = (e & 0x20) != 0;
      if (from_file) read_fails_at_end = false;
      lowered_at = e >> 6;
    }
    file_chunk = chunks[0] <= 192 ? chunks[0] : (chunks[0] - 192) << 10;
    if (at < size) input.assign(reinterpret_cast<const char*>(data) + at, size - at);
    if (expanded) {
      std::vector<std::string> parts(1);
      for (const char c : input) {
        if (c == '|') {
          parts.emplace_back();
        } else {
          parts.back() += c;
        }
      }
      input = expand(parts, lists, first_length, repeats, others_length, lowered_at);
    }
    if (echoed) input = echo(input, lists);
  }
};

// The input in the chosen chunks, each read(2) returning at most one; it
// remembers where the furthest read began, to show how far the reader looked.
class Source final : public filter::ByteSource {
 public:
  explicit Source(const Setup& setup) : setup_(setup) {}
  long read(char* buf, std::size_t n) override {
    if (done_) std::abort();  // read again after the end or an error
    furthest_start = at_;
    const std::string& text = setup_.input;
    if (at_ == text.size()) {
      done_ = true;
      if (setup_.read_fails_at_end) {
        errno = EIO;
        return -1;
      }
      return 0;
    }
    std::size_t size = setup_.chunks[turn_++ % setup_.chunks.size()];
    size = std::min({size, n, text.size() - at_});
    text.copy(buf, size, at_);
    at_ += size;
    return static_cast<long>(size);
  }
  std::size_t furthest_start = 0;

 private:
  const Setup& setup_;
  std::size_t at_ = 0;
  std::size_t turn_ = 0;
  bool done_ = false;
};

// Takes up to write_piece bytes a call; when the setup says so, fails once
// write_limit bytes are in. Without a limit it still stops at 1 MiB, so a
// fuzzed report cannot eat the memory.
class Sink final : public filter::ByteSink {
 public:
  static constexpr std::size_t cap = std::size_t{1} << 20;
  explicit Sink(const Setup& setup)
      : setup_(setup), limit_(setup.write_fails ? setup.write_limit : cap) {}
  long write(const char* buf, std::size_t n) override {
    if (text.size() >= limit_) {
      if (setup_.write_returns_zero && setup_.write_fails) return 0;
      errno = ENOSPC;
      return -1;
    }
    const std::size_t size = std::min({n, setup_.write_piece, limit_ - text.size()});
    text.append(buf, size);
    return static_cast<long>(size);
  }
  std::size_t limit() const { return limit_; }
  std::string text;

 private:
  const Setup& setup_;
  std::size_t limit_;
};

// What a batch gave: the bytes on standard output, the error stream and the
// exit status, as the program would have them.
using Result = testing_support::Outcome;

// The bytes of `text`, fit to print: C escapes for anything not printable.
inline std::string printable(const std::string& text) {
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n\n";
    } else if (c >= ' ' && c <= '~') {
      out += ch;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

// Long texts (expanded lists) are shown by their first 64 KiB.
inline void print(const char* what, const std::string& text) {
  constexpr std::size_t most = std::size_t{64} << 10;
  std::fprintf(stderr, "--- %s (%zu bytes):\n%s%s\n", what, text.size(),
               printable(text.substr(0, most)).c_str(), text.size() > most ? "..." : "");
}

inline void print(const char* side, const Result& result) {
  std::fprintf(stderr, "=== %s: exit status %d\n", side, result.status);
  print("stdout", result.out);
  print("stderr", result.err);
}

[[noreturn]] inline void disagree(const char* what, const Setup& setup, const Result& want,
                                  const Result& got) {
  std::fprintf(stderr, "\nDISAGREEMENT: %s\nreader block %zu, writer block %zu, chunks", what,
               setup.reader_block, setup.writer_block);
  for (const std::size_t c : setup.chunks) std::fprintf(stderr, " %zu", c);
  if (setup.from_file) std::fprintf(stderr, "; from a file in chunks of %zu", setup.file_chunk);
  std::fprintf(stderr, "%s; sink limit %zu, piece %zu; kernels at %s%s; hash %#llx * x + %#llx%s\n",
               setup.read_fails_at_end ? ", read error at end" : "",
               setup.write_fails ? setup.write_limit : Sink::cap, setup.write_piece,
               testing_support::feature_names(filter::cpu::usable()).c_str(),
               setup.expanded ? "; expanded"
               : setup.echoed ? "; echoed"
                              : "",
               static_cast<unsigned long long>(setup.hash_multiplier),
               static_cast<unsigned long long>(setup.hash_offset),
               setup.may_index ? ", indexing allowed" : "");
  print("input", setup.input);
  print("model", want);
  print("program", got);
  std::abort();
}

// The level of `levels` (kernel_levels() of the tables a target runs) that
// `kernels` picks: counted back from the last, the portable kernels, so
// that 0 is the first, all the processor has, and 1 the portable ones.
inline filter::cpu::Features pick_level(const std::vector<filter::cpu::Features>& levels,
                                        unsigned kernels) {
  return levels[(levels.size() - kernels % levels.size()) % levels.size()];
}

// Runs `batch` as the program's main() does, on the setup's ends, with
// every kernel chosen during the batch (the reader's, listmin's, trimatch's)
// chosen at `level`. Leaves the level in place, for disagree() to show.
inline Result run_batch(const char* prog, filter::Batch batch, const Setup& setup, Source& source,
                        filter::cpu::Features level) {
  Sink sink(setup);
  filter::cpu::limit_usable(level);
  filter::TokenReader in(source, setup.reader_block);
  filter::ReportWriter out(sink, setup.writer_block);
  filter::Crew crew(setup.threads);
  out.use_threads(crew);
  return testing_support::answer_on(prog, batch, in, out, sink, crew);
}

// The input in a temporary file, after a few bytes that are not the
// batch's. A file that cannot be written (a full /tmp) is no finding: the
// run ends with a message and exit status 2, by _Exit, which libFuzzer's
// exit hook, that would save the input as a crash, does not see.
inline testing_support::BatchFile batch_file(const Setup& setup) {
  try {
    return testing_support::BatchFile(std::string(setup.chunks[0] % 3, '#') + " ", setup.input);
  } catch (const std::runtime_error& error) {
    std::fprintf(stderr, "\nfuzz harness: %s; the input was not tried\n", error.what());
    std::_Exit(2);
  }
}

// run_batch() with the input in a regular file instead (Setup::from_file),
// each chunk folded by `fold` if it has a step; `after` is where the
// descriptor is left, from the batch's start.
inline Result run_from_file(const char* prog, filter::Batch batch, filter::Fold fold,
                            const Setup& setup, filter::cpu::Features level, std::size_t& after) {
  const testing_support::BatchFile file = batch_file(setup);
  Sink sink(setup);
  filter::cpu::limit_usable(level);  // before the feed chooses its kernel
  const Result result = testing_support::answer_from_file(
      prog, batch, fold, file, std::max(setup.threads, 2u), setup.file_chunk, setup.reader_block,
      setup.threads, sink, setup.writer_block, setup.threads);
  after = static_cast<std::size_t>(file.offset());
  return result;
}

// The model's report as the setup's sink lets it out: cut short with a
// write error past the limit.
inline Result through_sink(const char* prog, Result want, const Setup& setup) {
  const Sink sink(setup);
  if (want.status == 0 && want.out.size() > sink.limit()) {
    want.out.resize(sink.limit());
    want.err = std::string(prog) + ": write error: " +
               (setup.write_returns_zero && setup.write_fails ? "Input/output error"
                                                              : "No space left on device") +
               "\n";
    want.status = 1;
  }
  return want;
}

// Checks a batch run against its model; `last_end` is where the model's last
// token ended, past which a well-formed batch must not have been read.
inline void compare(const Setup& setup, const Result& want, const Result& got, const Source& source,
                    std::size_t last_end) {
  if (got.out != want.out || got.err != want.err || got.status != want.status) {
    disagree("report, diagnostic or status", setup, want, got);
  }
  if (got.status == 0 && source.furthest_start > last_end) {
    std::fprintf(stderr, "read from offset %zu, past the batch's end at %zu\n",
                 source.furthest_start, last_end);
    disagree("read past the batch", setup, want, got);
  }
}

// compare() for run_from_file(): a good batch leaves the descriptor after
// the byte that ended its last token.
inline void compare_file(const Setup& setup, const Result& want, const Result& got,
                         std::size_t after, std::size_t last_end) {
  if (got.out != want.out || got.err != want.err || got.status != want.status) {
    disagree("report, diagnostic or status, from a file", setup, want, got);
  }
  const std::size_t want_after = std::min(last_end + 1, setup.input.size());
  if (got.status == 0 && after != want_after) {
    std::fprintf(stderr, "left at offset %zu, not after the batch at %zu\n", after, want_after);
    disagree("the offset after the batch", setup, want, got);
  }
}

}  // namespace fuzzing
