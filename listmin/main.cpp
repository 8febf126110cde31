// listmin: each list's minimum, capped at 999, one line per case.
#include "filter.hpp"
#include "listmin.hpp"

int main() { return filter::run_filter("listmin", listmin::answer_batch); }
