// Quoting bytes for a diagnostic: printable ASCII kept, the rest escaped.
#include "quote.hpp"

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

}  // namespace filter
