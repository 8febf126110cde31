// trimatch: the values common to three lists, once per combination of
// positions, on one line.
#include "driver/program.hpp"
#include "trimatch.hpp"

int main(int argc, char** argv) {
  // Built at compile time, so whatever is put in it must be a constant expression. The help's
  // example gives 5 six times because its lists hold it twice, once and three times: 2 * 1 * 3.
  static constexpr filter::Program trimatch{
      "trimatch",
      "Write every value common to the three lists of each case of a batch, once\n"
      "for every combination of positions that holds it, all on one line.\n",
      "A batch is decimal integers separated by any white space: the number of\n"
      "cases, then for each case the lengths of its three lists, then the first\n"
      "list's values, the second's and the third's. For example,\n"
      "'1  2 1 3  5 5  5  5 5 5' is one case, and its report is 5 six times.\n",
      [](filter::TokenReader& in, filter::ReportWriter& out, filter::Crew& crew) {
        // The lambda captures nothing: input, output and threads reach it only as arguments.
        trimatch::answer_batch(in, out, crew);
      },
      filter::Fold(),
      trimatch::kernels};
  // The result becomes the process's exit status.
  return filter::run_program(trimatch, argc, argv);
}
