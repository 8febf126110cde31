// Random batches for the differential tests: integers in their odd
// spellings, separators of every kind, and now and then damage.
#pragma once

#include <random>
#include <string>
#include <vector>

namespace testing_support {

// A number from 0 to n - 1, the draw every random test here makes.
inline std::size_t pick(std::mt19937_64& random, std::size_t n) {
  return static_cast<std::size_t>(random() % n);
}

// Random spellings and damage for batches built from integers.
class BatchWriter {
 public:
  explicit BatchWriter(std::mt19937_64& random) : random_(random) {}

  // `v` spelt in one of its forms: +7, 007, -0 as well as 7 and 0.
  void put(long long v) {
    std::string digits = std::to_string(v < 0 ? -v : v);
    if (pick(random_, 8) == 0) digits = std::string(1 + pick(random_, 3), '0') + digits;
    // Now and then too long for the fast paths, which leave it to the
    // byte-at-a-time one.
    if (pick(random_, 100) == 0) digits = std::string(20, '0') + digits;
    const char* sign = v < 0                        ? "-"
                       : pick(random_, 8) != 0      ? ""
                       : v == 0 && pick(random_, 2) ? "-"
                                                    : "+";
    tokens_.push_back(sign + digits);
  }

  // A value as a test of the reader would want it: small, near the edges.
  long long value() {
    static const long long edges[] = {0, 1, -1, 998, 999, 1000, INT32_MAX, INT32_MIN, -999};
    return pick(random_, 3) == 0 ? edges[pick(random_, 9)]
                                 : static_cast<long long>(pick(random_, 2001)) - 1000;
  }

  // The batch as text, maybe damaged: one token spoilt, the end cut off, or
  // junk after the last token.
  std::string text() {
    if (!tokens_.empty() && pick(random_, 6) == 0) {
      static const char* const bad[] = {"12abc",      "1.5",         "0x10", "+-3",        "-",
                                        "2147483648", "-2147483649", "x",    "99999999999"};
      tokens_[pick(random_, tokens_.size())] = bad[pick(random_, 9)];
    }
    std::string all;
    for (const std::string& token : tokens_) all += token + separators();
    if (pick(random_, 6) == 0) all += "junk; never read";
    if (pick(random_, 6) == 0 && !all.empty()) all.resize(pick(random_, all.size()));
    return all;
  }

 private:
  std::string separators() {
    static const char sep[] = " \t\n\v\f\r";
    std::string s(1, pick(random_, 3) ? ' ' : sep[pick(random_, 6)]);
    while (pick(random_, 5) == 0) s += sep[pick(random_, 6)];
    return s;
  }

  std::mt19937_64& random_;
  std::vector<std::string> tokens_;
};

}  // namespace testing_support
