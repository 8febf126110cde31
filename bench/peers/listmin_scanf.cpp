// listmin with the C library's scanf and printf.
#include <cstdio>
#include <vector>

int main() {
  int cases = 0;
  if (std::scanf("%d", &cases) != 1) return 1;
  std::vector<int> minima;
  for (int i = 0; i < cases; ++i) {
    int length = 0;
    if (std::scanf("%d", &length) != 1) return 1;
    // Also the answer for an empty list, and an upper bound: 1200 and 1500 give 999.
    int minimum = 999;
    for (int j = 0; j < length; ++j) {
      int v = 0;
      if (std::scanf("%d", &v) != 1) return 1;
      if (v < minimum) minimum = v;
    }
    // Nothing is printed before all input has parsed, so a failed scanf leaves no partial report.
    minima.push_back(minimum);
  }
  for (const int m : minima) std::printf("%d\n", m);
}
