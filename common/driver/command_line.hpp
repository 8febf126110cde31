// The command line both programs take, parsed as GNU tools parse theirs:
// --help, --version, --debug and --parallel=N (or any unambiguous prefix of
// them; N also as the next argument), "--" to end the options, options
// anywhere among the operands (or, as POSIXLY_CORRECT asks, only before the
// first), and one optional FILE.
#pragma once

#include <string>
#include <string_view>

namespace filter {

struct CommandLine {
  enum class Action { run, help, version, usage_error };
  Action action = Action::run;
  // run: the FILE operand, or nullptr for standard input ("-" is also
  // standard input).
  const char* file = nullptr;
  bool debug = false;  // run: --debug was given
  // run: --parallel's N, 1 to max_threads (more is taken as max_threads);
  // 0 when not given.
  unsigned threads = 0;
  static constexpr unsigned max_threads = 64;
  // usage_error: what is wrong, without the program's name.
  std::string error;
};

// argv[0] is not looked at. The first --help or --version wins over what
// follows it; the first bad option, or a second operand once the options
// are all good, is the error. With `posixly_correct` every argument after
// the first operand is an operand, as getopt has it then.
CommandLine parse_command_line(int argc, const char* const* argv, bool posixly_correct = false);

// An option or operand as a diagnostic shows it: inside single quotes, as in
// "extra operand 'b'", when it is printable ASCII or empty (''), otherwise quoted and
// escaped as a bad token is, so that no byte of it reaches the terminal as
// a control. (A FILE is shown as quote_file_name() shows it.)
std::string quoted_name(std::string_view name);

}  // namespace filter
