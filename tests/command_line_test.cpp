// The command line against the GNU conventions it follows.
#include "driver/command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/quote.hpp"

using filter::CommandLine;
using Action = CommandLine::Action;

namespace {

// One row: the arguments and the whole result expected of them. check() compares every field
// whatever the action, so a row for help or an error also states that file, debug and threads stay
// at their defaults. The two fields with defaults come last so that most rows can omit them, but a
// row that gives threads must spell out debug first, as in `false, 4`.
struct Case {
  std::vector<const char*> args;  // after the program's name
  Action action;
  // An empty name differs from no name: the argument "" expects "", while "-" or no operand at all
  // expects nullptr.
  const char* file;   // run: the file, or nullptr for standard input
  // Compared whole, without the program's name in front; "" in rows that are not errors.
  const char* error;  // usage_error: the message
  // Stays false where another action wins: --debug followed by --help expects help and no debug.
  bool debug = false;
  // 0 is free to mean "not given" because a given 0 is a usage error.
  unsigned threads = 0;  // run: --parallel's N as kept, 0 when not given
};

// Parsed with options allowed after operands. The large counts guard against wrapping: 4294967297
// is 2^32 + 1 and would become 1 in 32 bits, 18446744073709551626 is 2^64 + 10 and would become 10
// in 64, yet both must give 64. The counts with many leading zeros show that length alone does not
// make a number large.
const Case cases[] = {
    {{}, Action::run, nullptr, ""},
    {{"data.txt"}, Action::run, "data.txt", ""},
    {{"-"}, Action::run, nullptr, ""},
    {{""}, Action::run, "", ""},
    {{"--", "--help"}, Action::run, "--help", ""},
    {{"--", "-"}, Action::run, nullptr, ""},
    {{"--", "-x"}, Action::run, "-x", ""},
    {{"--"}, Action::run, nullptr, ""},
    {{"a", "--"}, Action::run, "a", ""},
    {{"--help"}, Action::help, nullptr, ""},
    {{"--version"}, Action::version, nullptr, ""},
    {{"--h"}, Action::help, nullptr, ""},
    {{"--vers"}, Action::version, nullptr, ""},
    {{"--debug"}, Action::run, nullptr, "", true},
    {{"a", "--d"}, Action::run, "a", "", true},
    {{"--debug", "--help"}, Action::help, nullptr, ""},
    {{"--debug=1"}, Action::usage_error, nullptr, "option '--debug' doesn't allow an argument"},
    {{"--", "--debug"}, Action::run, "--debug", ""},
    // Options are found among and after the operands, and the first one
    // that decides, wins.
    {{"a", "b", "--help"}, Action::help, nullptr, ""},
    {{"--version", "--help"}, Action::version, nullptr, ""},
    {{"--help", "--frobnicate"}, Action::help, nullptr, ""},
    {{"--frobnicate", "--help"},
     Action::usage_error,
     nullptr,
     "unrecognized option '--frobnicate'"},
    {{"--frobnicate"}, Action::usage_error, nullptr, "unrecognized option '--frobnicate'"},
    {{"--helpme"}, Action::usage_error, nullptr, "unrecognized option '--helpme'"},
    {{"--help=yes"}, Action::usage_error, nullptr, "option '--help' doesn't allow an argument"},
    {{"--vers=1"}, Action::usage_error, nullptr, "option '--version' doesn't allow an argument"},
    {{"--=x"}, Action::usage_error, nullptr, "unrecognized option '--=x'"},
    {{"---help"}, Action::usage_error, nullptr, "unrecognized option '---help'"},
    {{"-x"}, Action::usage_error, nullptr, "invalid option -- 'x'"},
    {{"-h"}, Action::usage_error, nullptr, "invalid option -- 'h'"},
    {{"-xyz"}, Action::usage_error, nullptr, "invalid option -- 'x'"},
    {{"a", "b"}, Action::usage_error, nullptr, "extra operand 'b'"},
    {{"a", "b", "c"}, Action::usage_error, nullptr, "extra operand 'b'"},
    {{"-", "-"}, Action::usage_error, nullptr, "extra operand '-'"},
    {{"--", "a", "--help"}, Action::usage_error, nullptr, "extra operand '--help'"},
    {{"a", "b", "-x"}, Action::usage_error, nullptr, "invalid option -- 'x'"},
    // Bytes that a terminal would act on never reach it.
    {{"a", "\x1b]0;owned\x07"},
     Action::usage_error,
     nullptr,
     "extra operand \"\\x1b]0;owned\\x07\""},
    {{"--\x1b[2J"}, Action::usage_error, nullptr, "unrecognized option \"--\\x1b[2J\""},
    {{"-\x01"}, Action::usage_error, nullptr, "invalid option -- \"\\x01\""},
    {{"a", ""}, Action::usage_error, nullptr, "extra operand ''"},
    // --parallel's N as coreutils takes a count, every one above 64 as 64.
    {{"--parallel=4"}, Action::run, nullptr, "", false, 4},
    {{"--parallel", "4"}, Action::run, nullptr, "", false, 4},
    {{"--pa=1", "a"}, Action::run, "a", "", false, 1},
    {{"--parallel=+3"}, Action::run, nullptr, "", false, 3},
    {{"--parallel= \t3"}, Action::run, nullptr, "", false, 3},
    {{"--parallel=64"}, Action::run, nullptr, "", false, 64},
    {{"--parallel=65"}, Action::run, nullptr, "", false, 64},
    {{"--parallel=4294967297"}, Action::run, nullptr, "", false, 64},
    {{"--parallel=99999999999999999999"}, Action::run, nullptr, "", false, 64},
    {{"--parallel=999999999999999999999"}, Action::run, nullptr, "", false, 64},
    {{"--parallel=18446744073709551626"}, Action::run, nullptr, "", false, 64},
    {{"--parallel=000000000000000000001"}, Action::run, nullptr, "", false, 1},
    {{"--parallel=0000000000000000000000000000000000000000000000000000000000000000000000000002"},
     Action::run,
     nullptr,
     "",
     false,
     2},
    {{"--parallel=2", "--parallel=5"}, Action::run, nullptr, "", false, 5},
    {{"--parallel="}, Action::usage_error, nullptr, "invalid --parallel argument ''"},
    {{"--parallel", ""}, Action::usage_error, nullptr, "invalid --parallel argument ''"},
    {{"--parallel=0"}, Action::usage_error, nullptr, "invalid --parallel argument '0'"},
    {{"--parallel=000"}, Action::usage_error, nullptr, "invalid --parallel argument '000'"},
    {{"--parallel=-3"}, Action::usage_error, nullptr, "invalid --parallel argument '-3'"},
    {{"--parallel=++3"}, Action::usage_error, nullptr, "invalid --parallel argument '++3'"},
    {{"--parallel=+"}, Action::usage_error, nullptr, "invalid --parallel argument '+'"},
    {{"--parallel=3 "}, Action::usage_error, nullptr, "invalid --parallel argument '3 '"},
    {{"--parallel=0x10"}, Action::usage_error, nullptr, "invalid --parallel argument '0x10'"},
    {{"--parallel=1e3"}, Action::usage_error, nullptr, "invalid --parallel argument '1e3'"},
    {{"--parallel"}, Action::usage_error, nullptr, "option '--parallel' requires an argument"},
};

// With POSIXLY_CORRECT set, as getopt has it: the options end at the first
// operand, and all that follows it is an operand.
const Case posix_cases[] = {
    {{"--debug", "a"}, Action::run, "a", "", true},
    {{"--parallel=2", "a"}, Action::run, "a", "", false, 2},
    {{"-", "--help"}, Action::usage_error, nullptr, "extra operand '--help'"},
    {{"a", "--help"}, Action::usage_error, nullptr, "extra operand '--help'"},
    {{"a", "--"}, Action::usage_error, nullptr, "extra operand '--'"},
    {{"a", "-x"}, Action::usage_error, nullptr, "extra operand '-x'"},
    {{"a", "--frobnicate", "--version"},
     Action::usage_error,
     nullptr,
     "extra operand '--frobnicate'"},
    {{"--", "-x"}, Action::run, "-x", ""},
    {{"--help", "a"}, Action::help, nullptr, ""},
    {{"-x", "a"}, Action::usage_error, nullptr, "invalid option -- 'x'"},
};

// Runs one row of either table. The POSIX mode is passed to the parser as an argument, so both
// tables can be tested in one process without touching the environment.
void check(const Case& c, bool posixly_correct) {
  // The parser expects the program's name at index 0, so a row of one argument makes a count of 2.
  // No null pointer follows the last argument, unlike in main's argv: the parser has to go by the
  // count, also for a final --parallel that lacks its value.
  std::vector<const char*> argv{"prog"};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  std::string shown;
  // Brackets keep empty arguments and trailing blanks visible: --parallel with an empty value
  // shows as " [--parallel] []".
  for (const char* arg : c.args) shown += std::string(" [") + arg + "]";
  // Every row fails on the same lines below, so the trace is what tells which row it was. It must
  // stand before the first expectation.
  SCOPED_TRACE(shown);
  const CommandLine line =
      filter::parse_command_line(static_cast<int>(argv.size()), argv.data(), posixly_correct);
  EXPECT_EQ(line.action, c.action);
  EXPECT_EQ(line.error, c.error);
  EXPECT_EQ(line.debug, c.debug);
  EXPECT_EQ(line.threads, c.threads);
  // A null file is checked apart from a named one, since one is a matter of the pointer and the
  // other of the text.
  if (c.file == nullptr) {
    EXPECT_EQ(line.file, nullptr);
  } else {
    // Ends only this call of check(); the loop in the test goes on to the next row.
    ASSERT_NE(line.file, nullptr);
    EXPECT_STREQ(line.file, c.file);
  }
}

TEST(CommandLine, ParsesAsGnuToolsDo) {
  for (const Case& c : cases) check(c, false);
}

// The rows that differ from the other table matter most: "a" then "--" runs on file a there, but
// here "--" is an extra operand.
TEST(CommandLine, StopsAtTheFirstOperandWhenPosixlyCorrect) {
  for (const Case& c : posix_cases) check(c, true);
}

// File names as coreutils' wc shows them in the C locale (LC_ALL=C wc --
// NAME), each byte for byte.
TEST(QuoteFileName, AsCoreutilsShowsThem) {
  // The rows cover four forms: bare, single quotes, double quotes, and $'...' for bytes that are
  // not printable ASCII. Position counts too: "#x" is quoted and "x#" is not. Where double quotes
  // will not do, a single quote closes the quoting, stands escaped and reopens it, so it's~
  // becomes 'it'\''s~'.
  const struct {
    // A hex escape in a literal takes all the hex digits after it, so a name with \x01 before a
    // "b" has to be split into two literals.
    const char* name;
    // Doubled backslashes here are single ones in the output: the carriage return is shown as a
    // backslash and an r.
    const char* shown;
  } names[] = {
      {"data.txt", "data.txt"},
      {"a,b@c%d+e-f_g]h/i", "a,b@c%d+e-f_g]h/i"},
      {"a b", "'a b'"},
      {"a:b", "'a:b'"},
      {"a=b", "'a=b'"},
      {"x$y", "'x$y'"},
      {"back\\slash", "'back\\slash'"},
      {"a\"b", "'a\"b'"},
      {"*", "'*'"},
      {"x?y", "'x?y'"},
      {"!", "'!'"},
      {"^", "'^'"},
      {"~x", "'~x'"},
      {"x~", "x~"},
      {"#x", "'#x'"},
      {"x#", "x#"},
      {"{", "'{'"},
      {"{a}", "{a}"},
      // A single quote among bytes that double quotes hold as they are.
      {"it's", "\"it's\""},
      {"a'b c", "\"a'b c\""},
      {"#it's", "\"#it's\""},
      {"it's:", "\"it's:\""},
      {"it's@x", "\"it's@x\""},
      {"it's~", "'it'\\''s~'"},
      {"it's{", "'it'\\''s{'"},
      {"it's\\x", "'it'\\''s\\x'"},
      // Bytes that are not printable ASCII.
      {"a\nb", "'a'$'\\n''b'"},
      {"tab\there", "'tab'$'\\t''here'"},
      // Every byte with a letter of its own, \a (7) to \r (13), and those
      // either side of them in octal.
      {"cr\r", "'cr'$'\\r'"},
      {"\a\b\v\f", "''$'\\a\\b\\v\\f'"},
      {"\x06\x0e", "''$'\\006\\016'"},
      {"\x1b[31m", "''$'\\033''[31m'"},
      {"a\x01"
       "b",
       "'a'$'\\001''b'"},
      {"\x7f", "''$'\\177'"},
      {"caf\xc3\xa9", "'caf'$'\\303\\251'"},
  };
  for (const auto& n : names) EXPECT_EQ(filter::quote_file_name(n.name), n.shown) << n.name;
}

// Unlike file names, these are quoted even when plain, so an empty operand still shows in a
// message.
TEST(CommandLine, QuotesOptionsAndOperands) {
  EXPECT_EQ(filter::quoted_name("b"), "'b'");
  EXPECT_EQ(filter::quoted_name(""), "''");
  // The newline becomes the four characters \x0a, and the b after them is the name's own last
  // letter; the quotes turn from single to double when there is such an escape.
  EXPECT_EQ(filter::quoted_name("a\nb"), "\"a\\x0ab\"");
}

}  // namespace
