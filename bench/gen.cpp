// Deterministic batches for the benchmarks: the same arguments give the same
// bytes on every machine (a fixed-seed std::mt19937_64, whose output the
// standard fixes, reduced by plain arithmetic rather than a distribution).
//
//   gen listmin CASES LENGTH MIN_DIGITS MAX_DIGITS
//   gen trimatch CASES LENGTH RANGE      three lists of LENGTH values in [0, RANGE)
//   gen repeat L1 L2 L3                  one case, every value 7
//   gen digits LENGTH K A_LINE           one list of LENGTH values of exactly
//                                        K digits, no sign, A_LINE a line
//   gen distinct LENGTH                  one case: LENGTH distinct values
//                                        across int31, then two lists of
//                                        LENGTH values drawn from int31
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

std::mt19937_64 random_bits(20261220);

std::uint64_t below(std::uint64_t n) { return random_bits() % n; }

// Written in whole blocks of 64 KiB, each at a multiple of it: the page
// cache then holds every batch in folios of one size, so that reading one
// back costs the same a byte whatever its values (bench/DECISIONS.md).
class Out {
 public:
  Out() { std::setvbuf(stdout, nullptr, _IONBF, 0); }  // each block one write
  ~Out() {
    write(used_);
    if (std::fflush(stdout) != 0) fail();
  }
  void put(std::int64_t v, char after) {
    char* const last = buf_ + sizeof buf_ - 1;  // room for `after`
    used_ = static_cast<std::size_t>(std::to_chars(buf_ + used_, last, v).ptr - buf_);
    buf_[used_++] = after;
    if (used_ >= block) {
      write(block);
      used_ -= block;
      std::memcpy(buf_, buf_ + block, used_);
    }
  }

 private:
  static constexpr std::size_t block = std::size_t{1} << 16;

  void write(std::size_t n) {
    if (std::fwrite(buf_, 1, n, stdout) != n) fail();
  }
  [[noreturn]] static void fail() {
    std::perror("gen: write");
    std::exit(1);
  }

  char buf_[block + 24];  // a block and a value with its separator
  std::size_t used_ = 0;
};

// A value of MIN..MAX decimal digits (uniform in the count of digits), half
// of them negative.
std::int64_t value_of_digits(int min_digits, int max_digits) {
  const int digits =
      min_digits + static_cast<int>(below(static_cast<std::uint64_t>(max_digits - min_digits + 1)));
  std::int64_t lo = 1;
  for (int d = 1; d < digits; ++d) lo *= 10;
  const std::int64_t hi = std::min<std::int64_t>(lo * 10 - 1, INT32_MAX);
  if (digits == 1) lo = 0;
  const std::int64_t v =
      lo + static_cast<std::int64_t>(below(static_cast<std::uint64_t>(hi - lo + 1)));
  return below(2) == 0 ? -v : v;
}

// LENGTH values, A_LINE to a line.
template <class Value>
void list(Out& out, std::int64_t length, Value value, std::int64_t a_line = 16) {
  for (std::int64_t j = 1; j <= length; ++j)
    out.put(value(), j % a_line == 0 || j == length ? '\n' : ' ');
}

int usage() {
  std::fputs(
      "usage: gen listmin CASES LENGTH MIN_DIGITS MAX_DIGITS | trimatch CASES LENGTH RANGE | "
      "repeat L1 L2 L3 | distinct LENGTH | digits LENGTH K A_LINE\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 6) return usage();
  const std::string kind = argv[1];
  std::int64_t a[4] = {};
  for (int i = 2; i < argc; ++i) a[i - 2] = std::strtoll(argv[i], nullptr, 10);
  Out out;
  if (kind == "listmin" && argc == 6) {
    const int lo = static_cast<int>(a[2]), hi = static_cast<int>(a[3]);
    if (lo < 1 || hi > 10 || lo > hi) return usage();
    out.put(a[0], '\n');
    for (std::int64_t i = 0; i < a[0]; ++i) {
      out.put(a[1], '\n');
      list(out, a[1], [&] { return value_of_digits(lo, hi); });
    }
  } else if (kind == "trimatch" && argc == 5) {
    const auto range = static_cast<std::uint64_t>(a[2]);
    out.put(a[0], '\n');
    for (std::int64_t i = 0; i < a[0]; ++i) {
      out.put(a[1], ' ');
      out.put(a[1], ' ');
      out.put(a[1], '\n');
      for (int l = 0; l < 3; ++l)
        list(out, a[1], [&] { return static_cast<std::int64_t>(below(range)); });
    }
  } else if (kind == "repeat" && argc == 5) {
    out.put(1, '\n');
    out.put(a[0], ' ');
    out.put(a[1], ' ');
    out.put(a[2], '\n');
    for (int l = 0; l < 3; ++l) list(out, a[l], [] { return std::int64_t{7}; });
  } else if (kind == "distinct" && argc == 3) {
    out.put(1, '\n');
    for (int l = 0; l < 3; ++l) out.put(a[0], l == 2 ? '\n' : ' ');
    // k times an odd number, modulo 2^31: distinct, and spread.
    std::int64_t k = 0;
    list(out, a[0], [&] { return static_cast<std::int64_t>((k++ * 0x9E3779B1) & INT32_MAX); });
    for (int l = 1; l < 3; ++l) {
      list(out, a[0], [] { return static_cast<std::int64_t>(below(std::uint64_t{1} << 31)); });
    }
  } else if (kind == "digits" && argc == 5) {
    const auto k = static_cast<int>(a[1]);
    if (k < 1 || k > 10 || a[2] < 1) return usage();
    out.put(1, '\n');
    out.put(a[0], '\n');
    const auto value = [k] { return std::abs(value_of_digits(k, k)); };
    list(out, a[0], value, a[2]);
  } else {
    return usage();
  }
  return 0;
}
