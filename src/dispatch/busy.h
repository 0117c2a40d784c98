// Busy flags: process-wide flags that the command families producing files
// define for themselves (next to their commands), taken without waiting. A
// command that finds its flag held answers at once with the family's busy
// text (in the form its wrapper gives) and does no work.
#pragma once

#include <atomic>

namespace tabulane::dispatch {

class BusyFlag {
 public:
  constexpr BusyFlag(const char* name, const char* busy_text) : name_(name), busy_text_(busy_text) {}
  BusyFlag(const BusyFlag&) = delete;
  BusyFlag& operator=(const BusyFlag&) = delete;

  bool try_take() { return !held_.exchange(true, std::memory_order_acquire); }
  void release() { held_.store(false, std::memory_order_release); }
  bool held() const { return held_.load(std::memory_order_acquire); }
  const char* name() const { return name_; }
  const char* busy_text() const { return busy_text_; }

 private:
  const char* name_;
  const char* busy_text_;
  std::atomic<bool> held_{false};
};

// Holds a flag for the lifetime of the guard; `taken()` is false when the flag
// was already held by another call.
class BusyGuard {
 public:
  explicit BusyGuard(BusyFlag& flag) : flag_(flag), taken_(flag.try_take()) {}
  ~BusyGuard() {
    if (taken_) flag_.release();
  }
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;
  bool taken() const { return taken_; }

 private:
  BusyFlag& flag_;
  bool taken_;
};

}  // namespace tabulane::dispatch
