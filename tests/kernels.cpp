// Prints what the processor offers and which kernel the dispatch chose for
// each task, a line each, for kernels.sh:
//   x86-kernels yes|no
//   features [sse2] [avx2] [bmi1] [bmi2] [popcnt]
//   tokens avx2|portable, newlines avx2|portable, minimum avx2|portable,
//   walk avx2|portable, report avx2|portable, compare sse2|portable,
//   small avx2|sse2|portable, indexed avx2|portable
#include <cstdio>

#include "cpu.hpp"
#include "listmin.hpp"
#include "simd_tokens.hpp"
#include "trimatch.hpp"

int main() {
  const filter::cpu::Features& f = filter::cpu::detected();
  const filter::cpu::Features usable = filter::cpu::usable();
  const bool tokens = filter::detail::token_block(usable) != nullptr;
  const bool newlines = filter::detail::newline_count(usable) != filter::detail::newlines_portable;
  const bool minimum = listmin::detail::choose_lowest(usable) != listmin::detail::lowest_portable;
  const bool walk = listmin::detail::choose_walk(usable) != listmin::detail::walk_portable;
  const bool report = listmin::detail::choose_report(usable) != listmin::detail::report_portable;
  const bool compare =
      trimatch::detail::choose_compare(usable) != trimatch::detail::Compare::portable;
  const trimatch::detail::SmallMatches small = trimatch::detail::choose_small_matches(usable);
  const char* small_name = "portable";
#if defined(FILTER_X86_KERNELS)
  if (small == trimatch::detail::small_matches_sse2) small_name = "sse2";
  if (small == trimatch::detail::small_matches_avx2) small_name = "avx2";
#else
  (void)small;
#endif
  const bool indexed =
      trimatch::detail::choose_indexed(usable) != trimatch::detail::Indexed::portable;
  const int put = std::printf(
      "x86-kernels %s\nfeatures%s%s%s%s%s\n"
      "tokens %s\nnewlines %s\nminimum %s\nwalk %s\nreport %s\ncompare %s\nsmall %s\nindexed %s\n",
      filter::cpu::x86_kernels ? "yes" : "no", f.sse2 ? " sse2" : "", f.avx2 ? " avx2" : "",
      f.bmi1 ? " bmi1" : "", f.bmi2 ? " bmi2" : "", f.popcnt ? " popcnt" : "",
      tokens ? "avx2" : "portable", newlines ? "avx2" : "portable", minimum ? "avx2" : "portable",
      walk ? "avx2" : "portable", report ? "avx2" : "portable", compare ? "sse2" : "portable",
      small_name, indexed ? "avx2" : "portable");
  return put < 0 || std::fflush(stdout) != 0 ? 1 : 0;
}
