// The driver that both programs' main() hand over to: the command line, the
// input and standard output wired to the reader and writer, and a failure
// turned into a diagnostic and exit status 1.
#pragma once

#include <string>
#include <vector>

#include "report/report_writer.hpp"
#include "threads/crew.hpp"
#include "tokens/token_reader.hpp"

namespace filter {

// Reads one batch from `in` and writes its report to `out`, on the crew's
// threads where they pay; throws Failure before writing anything when the
// batch is malformed (memory running out goes to out_of_memory()).
using Batch = void (*)(TokenReader& in, ReportWriter& out, Crew& crew);

struct Program {
  const char* name;
  const char* summary;     // what --help says the program writes, a few lines
  const char* batch_help;  // what --help says a batch is, a short paragraph
  Batch batch;
  // How the batch folds long runs of values (TokenReader::next_folded),
  // which each chunk's worker folds too; none if it folds none.
  Fold fold;
  // What --debug says: each kernel the batch chooses, "COMPONENT: NAME".
  std::vector<std::string> (*kernels)();
};

// The whole of main(): parses the command line, then answers the batch read
// from FILE or standard input. Returns the exit status.
int run_program(const Program& program, int argc, char** argv) noexcept;

// Runs the program's batch on descriptor `in_fd` and standard output,
// naming the input `in_name` in diagnostics unless it is empty, with the
// crew's threads: the input read on them when it is a regular file large
// enough to pay for them. When the input is seekable it is left right
// after the byte that ended the batch's last token. Returns the exit
// status: 0, or 1 after a line "prog: message" on the error stream.
int run_filter(const Program& program, Crew& crew, int in_fd = 0,
               const std::string& in_name = std::string()) noexcept;

// The threads a batch uses when --parallel does not say: the processors
// the process may run on, up to where more stop paying.
unsigned default_threads();

}  // namespace filter
