// Quoting bytes for a diagnostic: printable ASCII kept, the rest escaped.
#include "platform/quote.hpp"

#include <cstring>

namespace filter {

std::string quote(std::string_view text, bool cut) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c >= 0x20 && c < 0x7f) {
      out += ch;
    } else {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 0xf];
    }
  }
  out += cut ? "\"..." : "\"";
  return out;
}

namespace {

// Bytes that no shell reads otherwise, anywhere in a name.
bool safe(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c != '\0' && std::strchr("%+,-./]_@", c) != nullptr);
}

bool printable(unsigned char c) { return c >= 0x20 && c < 0x7f; }

}  // namespace

// gnulib's shell-escape style, as coreutils' quotef() uses it: ':' is quoted
// too, and '#' and '~' only at the start, '{' and '}' only alone.
std::string quote_file_name(std::string_view name) {
  bool special = false;         // a shell would read some byte otherwise
  bool single_quote = false;    // ... among them a single quote
  bool double_quotable = true;  // every byte may stand between double quotes
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (safe(c)) continue;
    const bool at_start = (c == '#' || c == '~') && i == 0;
    const bool alone = (c == '{' || c == '}') && name.size() == 1;
    if (c == '#' || c == '~' || c == '{' || c == '}') {
      special = special || at_start || alone;
      double_quotable = double_quotable && (at_start || alone);
      continue;
    }
    special = true;
    single_quote = single_quote || c == '\'';
    double_quotable = double_quotable && (c == '\'' || c == ' ' || c == ':');
  }
  if (!special) return std::string(name);
  if (single_quote && double_quotable) return '"' + std::string(name) + '"';

  static constexpr char letters[] = "abtnvfr";  // \a (7) to \r (13)
  std::string out = "'";
  bool escaping = false;  // within a $'...' stretch
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (printable(c)) {
      if (escaping) out += "''";
      escaping = false;
      out += c == '\'' ? std::string("'\\''") : std::string(1, ch);
      continue;
    }
    if (!escaping) out += "'$'";
    escaping = true;
    out += '\\';
    if (c >= 7 && c <= 13) {
      out += letters[c - 7];
    } else {
      out += static_cast<char>('0' + (c >> 6));
      out += static_cast<char>('0' + (c >> 3 & 7));
      out += static_cast<char>('0' + (c & 7));
    }
  }
  return out + "'";
}

}  // namespace filter
