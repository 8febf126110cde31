// listmin: each list's minimum, capped at 999, one line per case.
#include "listmin.hpp"
#include "program.hpp"

int main(int argc, char** argv) {
  static constexpr filter::Program listmin{
      "listmin", "Write each list's least value, capped at 999, one line per case of a batch.\n",
      listmin::answer_batch};
  return filter::run_program(listmin, argc, argv);
}
