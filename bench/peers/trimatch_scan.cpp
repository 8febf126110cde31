// trimatch by the literal triple scan: every triple of positions visited,
// iostreams and vectors. Built a second time with HOIST_FIRST_TEST, where the
// first comparison is taken out of the innermost loop by hand (the compiler
// does not do it), so that the third list is only walked for equal pairs: a
// stronger peer, shown beside the literal one.
#include <iostream>
#include <vector>

namespace {

std::vector<int> read_list(int length) {
  std::vector<int> values(static_cast<std::size_t>(length > 0 ? length : 0));
  for (int& v : values) std::cin >> v;
  return values;
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  std::cin.tie(nullptr);
  int cases = 0;
  std::cin >> cases;
  std::vector<int> report;
  for (int c = 0; c < cases; ++c) {
    int l1 = 0, l2 = 0, l3 = 0;
    std::cin >> l1 >> l2 >> l3;
    const std::vector<int> a = read_list(l1), b = read_list(l2), d = read_list(l3);
    for (const int x : a)
      for (const int y : b)
#ifdef HOIST_FIRST_TEST
        if (x == y)
          for (const int z : d)
            if (y == z) report.push_back(x);
#else
        for (const int z : d)
          if (x == y && y == z) report.push_back(x);
#endif
  }
  for (const int v : report) std::cout << v << ' ';
}
