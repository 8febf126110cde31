// trimatch by the literal triple scan: every triple of positions compared,
// iostreams and vectors.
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
        if (x == y)
          for (const int z : d)
            if (y == z) report.push_back(x);
  }
  for (const int v : report) std::cout << v << ' ';
}
