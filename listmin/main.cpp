// listmin: each list's minimum, capped at 999, one line per case.
#include "driver/program.hpp"
#include "listmin.hpp"

int main(int argc, char** argv) {
  // least_fold starts from INT32_MAX, not 999, so folding alone does not cap; answer_batch does,
  // which is how the list holding just 1000 reports 999.
  static constexpr filter::Program listmin{
      "listmin",
      "Write each list's least value, capped at 999, one line per case of a batch.\n",
      "A batch is decimal integers separated by any white space: the number of\n"
      "cases, then for each case the length of its list and that many values.\n"
      "For example, '2  3 5 2 8  1 1000' is two cases, and its report is 2 and 999.\n",
      listmin::answer_batch,
      listmin::least_fold,
      listmin::kernels};
  // What run_program returns becomes the process's exit status.
  return filter::run_program(listmin, argc, argv);
}
