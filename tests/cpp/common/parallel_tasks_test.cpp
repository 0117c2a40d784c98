// Spreading equal tasks evenly over threads: as few threads as finish them
// in the rounds the most threads allowed would need, never more than those.
// A task run beside the caller: its result or its exception taken later.
#include "common/parallel_tasks.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>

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

// The task waits for the caller to go on past starting it, so it runs
// beside it; its result is the same each time it is taken.
TEST(TaskBeside, RunsBesideTheCallerAndGivesItsResultOrItsException) {
  std::mutex mu;
  std::condition_variable cv;
  bool caller_on = false;
  auto wait_for_caller = [&] {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return caller_on; });
  };
  TaskBeside<std::string> text([&] {
    wait_for_caller();
    return std::string("read");
  });
  TaskBeside<int> thrown([&]() -> int {
    wait_for_caller();
    throw std::runtime_error("bad");
  });
  {
    std::lock_guard lock(mu);
    caller_on = true;
  }
  cv.notify_all();
  EXPECT_EQ(text.get(), "read");
  EXPECT_EQ(text.get(), "read");
  EXPECT_THROW(thrown.get(), std::runtime_error);
  // Left without get: waited for on the way out.
  TaskBeside<int> left([] { return 1; });
}

}  // namespace
}  // namespace common
