// trimatch: the values common to three lists, once per combination of
// positions, on one line.
#include "program.hpp"
#include "trimatch.hpp"

int main(int argc, char** argv) {
  static constexpr filter::Program trimatch{
      "trimatch",
      "Write every value common to the three lists of each case of a batch, once\n"
      "for every combination of positions that holds it, all on one line.\n",
      trimatch::answer_batch};
  return filter::run_program(trimatch, argc, argv);
}
