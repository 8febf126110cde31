// A plain model of the input rules, written from their description and kept
// simple on purpose: the whole input split at separators up front, each
// token judged on its own. The reader, and through each program's model
// (NAME_model.hpp) the programs, are held to it.
#pragma once

#include <cstdint>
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
      throw ModelFailure("'standard input': Input/output error");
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

}  // namespace testing_support
