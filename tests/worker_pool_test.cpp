// The batch's pool of workers: started only as asked for, lent to one user
// after another, and every body run once.
#include "threads/worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "threads/crew.hpp"

namespace {

using filter::WorkerPool;

// Users one after another reuse the workers; users at once add theirs.
TEST(WorkerPool, StartsOnlyTheWorkersAskedForAndLendsThemAgain) {
  WorkerPool pool;
  EXPECT_EQ(pool.started(), 0u);
  std::atomic<int> ran{0};
  const auto body = [&ran] { ran.fetch_add(1); };
  const struct {
    unsigned first, second;  // bodies of two users
    bool at_once;
    std::size_t started;  // workers started once both have run
  } cases[] = {
      {2, 2, false, 2},
      {3, 1, false, 3},
      {1, 3, false, 3},
      {2, 2, true, 4},
  };
  for (const auto& c : cases) {
    WorkerPool fresh;
    ran = 0;
    {
      WorkerPool::Hands first(fresh);
      for (unsigned i = 0; i < c.first; ++i) first.start(body);
      if (!c.at_once) first.join();
      WorkerPool::Hands second(fresh);
      for (unsigned i = 0; i < c.second; ++i) second.start(body);
    }
    EXPECT_EQ(ran.load(), static_cast<int>(c.first + c.second));
    EXPECT_EQ(fresh.started(), c.started)
        << c.first << " then " << c.second << (c.at_once ? " at once" : " in turn");
  }
}

// A crew makes no thread of its own, whatever its budget.
TEST(WorkerPool, ACrewStartsNoneUntilAsked) {
  filter::Crew crew(12, "twelve");
  EXPECT_EQ(crew.budget(), 12u);
  EXPECT_EQ(crew.pool().started(), 0u);
  EXPECT_EQ(filter::Crew(0).budget(), 1u);
}

}  // namespace
