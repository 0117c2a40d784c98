// A count that only grows, kept by one thread, and any number of threads
// waiting for it to reach a value of their own (a table's texts added in
// order, each writer waiting for the ones its rows name).
//
// A waiter is woken only when the count passes the stretch of values its
// own lies in, not at every step: many waiters far ahead of the count then
// sleep through its steps instead of all waking at each one, and none of
// them takes a lock the counting thread needs.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace common {

class ProgressCount {
 public:
  // The counting thread's: the count is now `n` (never less than before).
  void advance_to(uint64_t n) {
    const uint64_t old = count_.load(std::memory_order_relaxed);  // this thread's own last store
    if (n <= old) return;
    count_.store(n, std::memory_order_release);
    // The stretches from the one holding `old` to the one holding n - 1; a
    // waiter for a value in them may be met now.
    const uint64_t first = old >> kStretchBits, last = (n - 1) >> kStretchBits;
    for (uint64_t s = first; s <= last && s < first + kTurns; ++s) wake(s);
  }

  // The counting thread's: the count will not reach what anyone waits for;
  // every waiter is woken and wait_for answers false from now on.
  void break_off() {
    broken_.store(true, std::memory_order_release);
    for (uint64_t s = 0; s < kTurns; ++s) wake(s);
  }

  // Until the count is at least `n`: true, or false once broken off.
  bool wait_for(uint64_t n) {
    if (n == 0) return !broken_.load(std::memory_order_acquire);
    std::atomic<uint32_t>& turn = turns_[((n - 1) >> kStretchBits) % kTurns];
    for (;;) {
      // The turn is read before the count: a step made after this read
      // changes the turn, so the wait below does not sleep through it.
      const uint32_t seen = turn.load(std::memory_order_acquire);
      if (broken_.load(std::memory_order_acquire)) return false;
      if (count_.load(std::memory_order_acquire) >= n) return true;
      turn.wait(seen, std::memory_order_acquire);
    }
  }

  uint64_t value() const { return count_.load(std::memory_order_acquire); }

 private:
  // Values are taken in stretches of 4,096; waiters sleep on one of 64
  // turns by their stretch (stretches 64 apart share a turn, and a waiter
  // woken for the other's then checks and sleeps again).
  static constexpr unsigned kStretchBits = 12;
  static constexpr uint64_t kTurns = 64;

  void wake(uint64_t stretch) {
    std::atomic<uint32_t>& turn = turns_[stretch % kTurns];
    turn.fetch_add(1, std::memory_order_acq_rel);
    turn.notify_all();
  }

  std::atomic<uint64_t> count_{0};
  std::atomic<bool> broken_{false};
  std::array<std::atomic<uint32_t>, kTurns> turns_{};
};

}  // namespace common
