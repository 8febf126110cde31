// listmin the straightforward way: iostreams (untied, unsynchronised) and
// vectors.
#include <algorithm>
#include <iostream>
#include <vector>

int main() {
  std::ios::sync_with_stdio(false);
  std::cin.tie(nullptr);
  int cases = 0;
  std::cin >> cases;
  std::vector<int> minima;
  std::vector<int> values;
  for (int i = 0; i < cases; ++i) {
    int length = 0;
    std::cin >> length;
    // A negative length becomes an empty list; cast directly to size_t it would be a huge one.
    // assign() reuses the room left by earlier cases.
    values.assign(static_cast<std::size_t>(std::max(length, 0)), 0);
    for (int& v : values) std::cin >> v;
    int minimum = 999;
    for (const int v : values) minimum = std::min(minimum, v);
    // Kept until every case is read, so output starts only after the input.
    minima.push_back(minimum);
  }
  for (const int m : minima) std::cout << m << '\n';
}
