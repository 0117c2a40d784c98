// Spreading equal tasks evenly over threads: as few threads as finish them
// in the rounds the most threads allowed would need, never more than those.
#include "common/parallel_tasks.h"

#include <gtest/gtest.h>

namespace common {
namespace {

size_t rounds(size_t tasks, size_t threads) { return (tasks + threads - 1) / threads; }

TEST(ParallelTasks, EvenThreadCountFinishesInTheFewestRoundsWithTheFewestThreads) {
  for (size_t max_threads : {1u, 3u, 4u, 8u})
    for (size_t tasks = 0; tasks <= 40; ++tasks) {
      SCOPED_TRACE(testing::Message() << tasks << " tasks, at most " << max_threads);
      const size_t most = parallel_thread_count(tasks, max_threads);  // what the machine's cores allow
      const size_t even = even_thread_count(tasks, max_threads);
      EXPECT_GE(even, 1u);
      EXPECT_LE(even, most);
      if (tasks == 0) continue;
      EXPECT_EQ(rounds(tasks, even), rounds(tasks, most));
      if (even > 1) { // one thread fewer takes longer
        EXPECT_GT(rounds(tasks, even - 1), rounds(tasks, most));
      }
    }
  // On a machine of at least eight cores: twenty go seven at a time, ten
  // with four at most four at a time.
  if (parallel_thread_count(20, 8) == 8) {
    EXPECT_EQ(even_thread_count(20, 8), 7u);
  }
  if (parallel_thread_count(10, 4) == 4) {
    EXPECT_EQ(even_thread_count(10, 4), 4u);
  }
}

}  // namespace
}  // namespace common
