// A batch's threads: how many it may use and why, the workers it draws
// them from, and what --debug says of each use.
#pragma once

#include <string>
#include <vector>

#include "threads/worker_pool.hpp"

namespace filter {

class Crew {
 public:
  // At most `budget` >= 1 threads, the caller's among them, for the reason
  // `why` (for instance "--parallel=3"). Under --debug, say() writes to the
  // error stream as `prog`.
  explicit Crew(unsigned budget, std::string why = std::string(), const char* prog = nullptr);

  unsigned budget() const { return budget_; }
  const std::string& why() const { return why_; }
  WorkerPool& pool() { return pool_; }

  // Under --debug, "PROG: threads: N (WHY)" (nothing in the parentheses if
  // `why` is empty): the feed's at the start, then once for each `use` (the
  // report, a list) that takes them later.
  void say(unsigned threads, const std::string& why);
  void say_once(const char* use, unsigned threads, const std::string& why);

 private:
  unsigned budget_;
  std::string why_;
  const char* prog_;
  std::vector<const char*> said_;  // the uses said already
  WorkerPool pool_;                // last, so that its workers stop first
};

}  // namespace filter
