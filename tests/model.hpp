// A plain model of the input rules, written from their description and kept
// simple on purpose: the whole input split at separators up front, each
// token judged on its own. The programs are held to it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing_support {

struct ModelFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A bad token as a diagnostic shows it: its first 32 bytes, quoted, with
// quotes and backslashes escaped and every other byte outside printable
// ASCII as \xhh; "..." after the quote when bytes were left out.
inline std::string model_quote(const std::string& token) {
  std::string out = "\"";
  for (std::size_t k = 0; k < token.size() && k < 32; ++k) {
    const auto c = static_cast<unsigned char>(token[k]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= ' ' && c <= '~') {
      out += static_cast<char>(c);
    } else {
      static const char hex[] = "0123456789abcdef";
      out += "\\x";
      out += hex[c / 16];
      out += hex[c % 16];
    }
  }
  return out + (token.size() > 32 ? "\"..." : "\"");
}

class ModelTokens {
 public:
  // With `fails_at_end`, reading past the text is an I/O error rather than
  // the end of input, and so is a token that runs up to the end (nothing
  // after it says it is whole).
  explicit ModelTokens(const std::string& text, bool fails_at_end = false)
      : size_(text.size()), fails_at_end_(fails_at_end) {
    std::size_t line = 1;
    std::size_t i = 0;
    while (i < text.size()) {
      if (separator(text[i])) {
        if (text[i] == '\n') ++line;
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < text.size() && !separator(text[j])) ++j;
      tokens_.push_back({text.substr(i, j - i), line, j});
      i = j;
    }
    std::size_t newlines = 0;
    for (char c : text) newlines += c == '\n';
    end_line_ = text.empty() || text.back() != '\n' ? newlines + 1 : newlines;
  }

  // The next token's value, or ModelFailure with the whole diagnostic.
  std::int32_t next(const std::string& expected) {
    return next_as([&] { return expected; });
  }
  // The same, with what was expected made only for a diagnostic: long
  // lists are read without a string per value.
  template <class Expected>
  std::int32_t next_as(Expected expected) {
    // A bad token longer than the bytes a diagnostic shows is judged without
    // its end, so no read error can strike it there.
    if (fails_at_end_ && (at_ == tokens_.size() ||
                          (tokens_[at_].end == size_ &&
                           !(tokens_[at_].text.size() > 32 && !judge(tokens_[at_].text).good)))) {
      throw ModelFailure("read error: Input/output error");
    }
    if (at_ == tokens_.size()) {
      throw ModelFailure("line " + std::to_string(end_line_) + ": expected " + expected() +
                         ", found end of input");
    }
    const Token& token = tokens_[at_++];
    const Judged judged = judge(token.text);
    if (judged.good) return judged.value;
    throw ModelFailure("line " + std::to_string(token.line) + ": expected " + expected() +
                       ", found " + judged.found);
  }

  // Where the last token handed out ends: a reader must not have looked
  // past the byte there.
  std::size_t last_end() const { return at_ == 0 ? 0 : tokens_[at_ - 1].end; }

 private:
  static bool separator(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

  struct Judged {
    bool good;
    std::int32_t value;
    std::string found;  // for a bad token
  };
  // A sign, then digits up to the first other byte at q: a number when q is
  // the end. Digits out of range before a non-digit that comes after the
  // bytes shown (the 33rd byte or later) still count as out of range.
  static Judged judge(const std::string& t) {
    const std::size_t d = t[0] == '+' || t[0] == '-';
    std::size_t q = d;
    while (q < t.size() && t[q] >= '0' && t[q] <= '9') ++q;
    std::size_t first = d;
    while (first + 1 < q && t[first] == '0') ++first;
    const std::string digits = t.substr(first, q - first);
    const long long v = digits.empty() ? 0 : digits.size() > 10 ? 1LL << 40 : std::stoll(digits);
    const long long signed_v = t[0] == '-' ? -v : v;
    const bool in_range = signed_v >= INT32_MIN && signed_v <= INT32_MAX;
    const bool number = q == t.size() && q > d;
    if (number && in_range) return {true, static_cast<std::int32_t>(signed_v), ""};
    const bool out_of_range = (number || q > 32) && !in_range;
    return {false, 0, model_quote(t) + (out_of_range ? " (out of range)" : "")};
  }
  struct Token {
    std::string text;
    std::size_t line;
    std::size_t end;  // offset just past the token
  };
  std::size_t size_;
  bool fails_at_end_;
  std::vector<Token> tokens_;
  std::size_t at_ = 0;
  std::size_t end_line_ = 1;
};

// Random spellings and damage for batches built from integers.
class BatchWriter {
 public:
  explicit BatchWriter(std::mt19937_64& random) : random_(random) {}

  // `v` spelt in one of its forms: +7, 007, -0 as well as 7 and 0.
  void put(long long v) {
    std::string digits = std::to_string(v < 0 ? -v : v);
    if (pick(8) == 0) digits = std::string(1 + pick(3), '0') + digits;
    const char* sign = v < 0 ? "-" : pick(8) != 0 ? "" : v == 0 && pick(2) ? "-" : "+";
    tokens_.push_back(sign + digits);
  }

  // A value as a test of the reader would want it: small, near the edges.
  long long value() {
    static const long long edges[] = {0, 1, -1, 998, 999, 1000, INT32_MAX, INT32_MIN, -999};
    return pick(3) == 0 ? edges[pick(9)] : static_cast<long long>(pick(2001)) - 1000;
  }

  // The batch as text, maybe damaged: one token spoilt, the end cut off, or
  // junk after the last token.
  std::string text() {
    if (!tokens_.empty() && pick(6) == 0) {
      static const char* const bad[] = {"12abc",      "1.5",         "0x10", "+-3",        "-",
                                        "2147483648", "-2147483649", "x",    "99999999999"};
      tokens_[pick(tokens_.size())] = bad[pick(9)];
    }
    std::string all;
    for (const std::string& token : tokens_) all += token + separators();
    if (pick(6) == 0) all += "junk; never read";
    if (pick(6) == 0 && !all.empty()) all.resize(pick(all.size()));
    return all;
  }

  std::size_t pick(std::size_t n) { return static_cast<std::size_t>(random_() % n); }

 private:
  std::string separators() {
    static const char sep[] = " \t\n\v\f\r";
    std::string s(1, pick(3) ? ' ' : sep[pick(6)]);
    while (pick(5) == 0) s += sep[pick(6)];
    return s;
  }

  std::mt19937_64& random_;
  std::vector<std::string> tokens_;
};

// listmin from the rules: each list's minimum under the ceiling of 999.
inline std::string listmin_model(ModelTokens& in) {
  std::string out;
  const long long cases = in.next("the case count");
  for (long long i = 1; i <= cases; ++i) {
    const long long length = in.next("the list length of case " + std::to_string(i));
    long long minimum = 999;
    for (long long j = 1; j <= length; ++j) {
      minimum = std::min<long long>(minimum, in.next_as([&] {
        return "value " + std::to_string(j) + " of case " + std::to_string(i) + "'s " +
               std::to_string(length) + (length == 1 ? " value" : " values");
      }));
    }
    out += std::to_string(minimum) + "\n";
  }
  return out;
}

// Thrown by trimatch_model when a batch would take more than its cap of
// position triples.
struct TooManyTriples {};

// trimatch's batch read case by case: each case's three lists handed to
// answer(lists, out).
template <class Answer>
std::string trimatch_cases(ModelTokens& in, Answer answer) {
  static const char* const ordinal[] = {"first", "second", "third"};
  std::string out;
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
        list[l].push_back(in.next_as([&] {
          return "value " + std::to_string(j) + " of case " + std::to_string(i) + "'s " +
                 ordinal[l] + " list";
        }));
      }
    }
    answer(list, out);
  }
  return out;
}

// trimatch as the literal triple scan over every combination of positions.
inline std::string trimatch_model(ModelTokens& in, long long triple_cap = -1) {
  long long triples = 0;
  return trimatch_cases(in, [&](const std::vector<long long>* list, std::string& out) {
    triples += static_cast<long long>(list[0].size() * list[1].size() * list[2].size());
    if (triple_cap >= 0 && triples > triple_cap) throw TooManyTriples();
    for (const long long a : list[0]) {
      for (const long long b : list[1]) {
        for (const long long c : list[2]) {
          if (a == b && b == c) out += std::to_string(a) + " ";
        }
      }
    }
  });
}

// trimatch counted instead, for batches too large for the scan: each
// first-list value written once per pair of a second- and a third-list
// position that hold it. Only the report's first `most` bytes and one more
// are made, since a report may be far larger than memory.
inline std::string trimatch_count_model(ModelTokens& in, std::size_t most) {
  return trimatch_cases(in, [&](const std::vector<long long>* list, std::string& out) {
    std::map<long long, unsigned long long> second;
    std::map<long long, unsigned long long> third;
    for (const long long b : list[1]) ++second[b];
    for (const long long c : list[2]) ++third[c];
    for (const long long a : list[0]) {
      const unsigned long long pairs = second[a] * third[a];
      const std::string copy = std::to_string(a) + " ";
      for (unsigned long long k = 0; k < pairs && out.size() <= most; ++k) out += copy;
    }
  });
}

}  // namespace testing_support
