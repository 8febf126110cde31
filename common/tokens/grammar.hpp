// The grammar's bytes: what separates tokens and what a token is made of.
// Every reader of tokens, portable or vector, classifies bytes by these.
#pragma once

namespace filter {

// The six bytes that separate tokens: blank, \t, \n, \v, \f, \r.
constexpr bool is_separator(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// A token is an optional sign, then digits.
constexpr bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool is_sign(unsigned char c) { return c == '+' || c == '-'; }

namespace detail {

// Separator bytes as a table: one load and compare on the hot path instead of
// two compares and branches.
struct SeparatorTable {
  bool is[256];
  constexpr SeparatorTable() : is() {
    for (int c = 0; c < 256; ++c) is[c] = is_separator(static_cast<unsigned char>(c));
  }
};
inline constexpr SeparatorTable separators{};

}  // namespace detail

}  // namespace filter
