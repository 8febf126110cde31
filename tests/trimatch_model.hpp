// trimatch's plain models, on the reader's (model.hpp): the literal triple
// scan, and a count for batches too large for it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "model.hpp"

namespace testing_support {

// Thrown by trimatch_model when a batch would take more than its cap of
// position triples.
struct TooManyTriples {};

// trimatch's batch read case by case: each case's three lists handed to
// answer(lists, out).
template <class Answer>
std::string trimatch_cases(ModelTokens& in, Answer answer) {
  static const char* const ordinal[] = {"first", "second", "third"};
  std::string out;
  const long long cases = in.next("the case count");
  for (long long i = 1; i <= cases; ++i) {
    long long length[3];
    for (int l = 0; l < 3; ++l) {
      length[l] =
          in.next(std::string("the ") + ordinal[l] + " length of case " + std::to_string(i));
    }
    std::vector<long long> list[3];
    for (int l = 0; l < 3; ++l) {
      for (long long j = 1; j <= length[l]; ++j) {
        list[l].push_back(in.next_as([&] {
          return "value " + std::to_string(j) + " of case " + std::to_string(i) + "'s " +
                 ordinal[l] + " list";
        }));
      }
    }
    answer(list, out);
  }
  return out;
}

// trimatch as the literal triple scan over every combination of positions.
inline std::string trimatch_model(ModelTokens& in, long long triple_cap = -1) {
  long long triples = 0;
  return trimatch_cases(in, [&](const std::vector<long long>* list, std::string& out) {
    triples += static_cast<long long>(list[0].size() * list[1].size() * list[2].size());
    if (triple_cap >= 0 && triples > triple_cap) throw TooManyTriples();
    for (const long long a : list[0]) {
      for (const long long b : list[1]) {
        for (const long long c : list[2]) {
          if (a == b && b == c) out += std::to_string(a) + " ";
        }
      }
    }
  });
}

// trimatch counted instead, for batches too large for the scan: each
// first-list value written once per pair of a second- and a third-list
// position that hold it. Only the report's first `most` bytes and one more
// are made, since a report may be far larger than memory.
inline std::string trimatch_count_model(ModelTokens& in, std::size_t most) {
  return trimatch_cases(in, [&](const std::vector<long long>* list, std::string& out) {
    std::map<long long, unsigned long long> second;
    std::map<long long, unsigned long long> third;
    for (const long long b : list[1]) ++second[b];
    for (const long long c : list[2]) ++third[c];
    for (const long long a : list[0]) {
      const unsigned long long pairs = second[a] * third[a];
      const std::string copy = std::to_string(a) + " ";
      for (unsigned long long k = 0; k < pairs && out.size() <= most; ++k) out += copy;
    }
  });
}

}  // namespace testing_support
