// trimatch: the values common to three lists, once per combination of
// positions, on one line.
#include "filter.hpp"
#include "trimatch.hpp"

int main() { return filter::run_filter("trimatch", trimatch::answer_batch); }
