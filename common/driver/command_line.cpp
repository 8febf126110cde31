// Parsing the command line as GNU tools do.
#include "driver/command_line.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/quote.hpp"

namespace filter {

namespace {

// Bytes from 0x80 up fail whether char is signed (they are negative) or unsigned (they are past
// 0x7e). An empty name passes.
bool plain(std::string_view name) {
  return std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

CommandLine usage_error(std::string error) {
  CommandLine line;
  line.action = CommandLine::Action::usage_error;
  line.error = std::move(error);
  return line;
}

// --parallel's N as coreutils takes a count: leading white space, an
// optional '+', then decimal digits for a number from 1 up, any number of
// them (leading zeros too); at most max_threads kept, 0 for anything else.
unsigned thread_count(std::string_view number) {
  // When nothing but blanks is left, find_first_not_of gives npos; the clamp to size() then
  // removes them all, and the empty rest is refused below.
  const std::size_t blanks = std::min(number.find_first_not_of(" \t\n\v\f\r"), number.size());
  number.remove_prefix(blanks);
  if (!number.empty() && number.front() == '+') number.remove_prefix(1);
  if (number.empty()) return 0;
  unsigned n = 0;
  // With max_threads 64, n stops at 65, so n * 10 + 9 is at most 659 and cannot overflow: "100"
  // goes 1, 10, 65 and comes back as 64. The digits after that are still checked, so "999x" is
  // refused.
  for (const char c : number) {
    if (c < '0' || c > '9') return 0;
    // Saturating past max_threads: every larger count is the same.
    n = std::min(n * 10 + static_cast<unsigned>(c - '0'), CommandLine::max_threads + 1);
  }
  return std::min(n, CommandLine::max_threads);
}

}  // namespace

std::string quoted_name(std::string_view name) {
  return plain(name) ? "'" + std::string(name) + "'" : quote(name, false);
}

CommandLine parse_command_line(int argc, const char* const* argv, bool posixly_correct) {
  // The parser tells these names apart by address once one is matched, so each must stay a single
  // object.
  static constexpr std::string_view help = "help";
  static constexpr std::string_view version = "version";
  static constexpr std::string_view debug = "debug";
  static constexpr std::string_view parallel = "parallel";

  bool debugging = false;
  unsigned threads = 0;
  const char* first = nullptr;
  const char* second = nullptr;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // An empty argument is an operand as well, since its first character is not "-".
    if (!options || arg == "-" || arg.substr(0, 1) != "-") {
      if (posixly_correct) options = false;  // getopt's order: options end here
      if (first == nullptr) {
        first = argv[i];
      } else if (second == nullptr) {
        second = argv[i];
      }
      continue;
    }
    if (arg == "--") {
      options = false;
      continue;
    }
    // arg has at least two characters here, a lone "-" having been taken as an operand. No short
    // option exists, so "-xyz" is refused by its first letter, x.
    if (arg[1] != '-') return usage_error("invalid option -- " + quoted_name(arg.substr(1, 1)));

    // Without "=", equals is the argument's length and given is all that follows the dashes. For
    // "--par=4" equals is 5, given is "par" and the number is "4".
    const std::size_t equals = std::min(arg.find('='), arg.size());
    const std::string_view given = arg.substr(2, equals - 2);
    const std::string_view* name = nullptr;
    // The four names start with different letters, so one prefix matches at most one of them; with
    // a shared first letter the last match would win. The empty test matters because an empty
    // prefix, as in "--=x", would match every name.
    if (!given.empty() && help.substr(0, given.size()) == given) name = &help;
    if (!given.empty() && version.substr(0, given.size()) == given) name = &version;
    if (!given.empty() && debug.substr(0, given.size()) == given) name = &debug;
    if (!given.empty() && parallel.substr(0, given.size()) == given) name = &parallel;
    if (name == nullptr) return usage_error("unrecognized option " + quoted_name(arg));
    if (name == &parallel) {
      std::string_view number;
      if (equals < arg.size()) {
        number = arg.substr(equals + 1);
      } else if (i + 1 < argc) {
        // The next argument is taken whatever it looks like: "--parallel --debug" fails on
        // "--debug" as a number.
        number = argv[++i];
      } else {
        return usage_error("option '--parallel' requires an argument");
      }
      threads = thread_count(number);
      if (threads == 0) return usage_error("invalid --parallel argument " + quoted_name(number));
      continue;
    }
    if (equals < arg.size()) {
      return usage_error("option '--" + std::string(*name) + "' doesn't allow an argument");
    }
    if (name == &debug) {
      debugging = true;
      continue;
    }
    CommandLine line;
    line.action = name == &help ? CommandLine::Action::help : CommandLine::Action::version;
    return line;
  }
  // Checked only after the loop, so that in "a b --help" the help still wins.
  if (second != nullptr) return usage_error("extra operand " + quoted_name(second));
  CommandLine line;
  // The result points into argv, which must outlive it.
  if (first != nullptr && std::strcmp(first, "-") != 0) line.file = first;
  line.debug = debugging;
  line.threads = threads;
  return line;
}

}  // namespace filter
