// A growing count waited on by many threads: each waiter returns once the
// count has reached its value, never before, whatever steps the count takes
// (values in one stretch, in stretches that share a turn, far ahead of a
// jump), and every waiter left returns false once the count breaks off.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "common/progress_count.h"

namespace {

TEST(ProgressCount, EachWaiterReturnsOnceTheCountReachesItsValue) {
  // Values 4,096 apart fall in neighbouring stretches, 64 stretches apart
  // they share a turn; 0 is met at once.
  const std::vector<uint64_t> wanted = {0,        1,        4095,         4096,          4097,         5000,
                                        64 * 4096, 64 * 4096 + 1, 65 * 4096 + 7, 200 * 4096, 200 * 4096 + 1};
  // Steps of one, steps within a stretch, and a jump over more stretches
  // than there are turns.
  const std::vector<uint64_t> steps = {1, 2, 3, 4095, 4096, 4097, 4098, 5000, 64 * 4096 + 1, 300 * 4096};
  common::ProgressCount count;
  std::vector<std::atomic<uint64_t>> seen_at(wanted.size());
  std::vector<std::thread> waiters;
  for (size_t i = 0; i < wanted.size(); ++i)
    waiters.emplace_back([&, i] {
      EXPECT_TRUE(count.wait_for(wanted[i]));
      seen_at[i] = count.value();
    });
  for (uint64_t n : steps) count.advance_to(n);
  for (auto& t : waiters) t.join();
  for (size_t i = 0; i < wanted.size(); ++i) EXPECT_GE(seen_at[i].load(), wanted[i]) << wanted[i];
  // A step back says nothing: the count stays where it was.
  count.advance_to(5);
  EXPECT_EQ(count.value(), 300u * 4096);
  EXPECT_TRUE(count.wait_for(300 * 4096));
}

TEST(ProgressCount, BreakingOffWakesEveryWaiterLeftWithFalse) {
  common::ProgressCount count;
  count.advance_to(10);
  std::vector<std::thread> waiters;
  std::atomic<int> refused{0};
  for (uint64_t n : {11u, 4096u * 3, 4096u * 64 + 11}) waiters.emplace_back([&, n] { refused += count.wait_for(n) ? 0 : 1; });
  count.break_off();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(refused.load(), 3);
  EXPECT_FALSE(count.wait_for(1)) << "broken off, nothing is met any more";
}

}  // namespace
