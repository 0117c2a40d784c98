// Independent tasks run side by side: task(i) for every i in [0, n) on up to
// eight threads, the calling one included, taken in index order. For work
// over separate inputs (the sheets of a run, the blocks of a table) whose
// results the caller then puts together in order.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace common {

// The threads that n tasks are run on: at most one per task, per core, and eight.
inline size_t parallel_thread_count(size_t tasks) {
  return std::max<size_t>(1, std::min<size_t>({tasks, std::max(1u, std::thread::hardware_concurrency()), 8}));
}

// Runs task(i) for i in [0, n). The first exception a task throws stops the
// tasks not begun yet and is thrown here once the running ones have ended.
template <class Task>
void run_parallel_tasks(size_t n, Task&& task) {
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
  std::exception_ptr error;
  std::mutex error_mutex;
  auto work = [&] {
    for (size_t i; !stop.load() && (i = next.fetch_add(1)) < n;) {
      try {
        task(i);
      } catch (...) {
        std::lock_guard lock(error_mutex);
        if (!error) error = std::current_exception();
        stop = true;
      }
    }
  };
  std::vector<std::thread> pool;
  for (size_t i = 1; i < parallel_thread_count(n); ++i) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
  if (error) std::rethrow_exception(error);
}

}  // namespace common
