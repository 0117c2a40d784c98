// Independent tasks run side by side: task(i) for every i in [0, n) on a few
// threads, the calling one included, taken in index order. For work over
// separate inputs (the sheets of a run, the files of a batch, the blocks of a
// table) whose results the caller then puts together in order. And one task
// run beside the caller, whose result it takes later (TaskBeside).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace common {

// The threads that n tasks are run on: at most one per task, per core, and
// `max_threads` (eight unless the caller bounds it lower).
inline size_t parallel_thread_count(size_t tasks, size_t max_threads = 8) {
  return std::max<size_t>(
      1, std::min<size_t>({tasks, std::max(1u, std::thread::hardware_concurrency()), std::max<size_t>(1, max_threads)}));
}

// The threads that spread n equal tasks evenly: no more than
// parallel_thread_count(n, max_threads), and no more than finish them in as
// many rounds (twenty tasks with eight at most go seven at a time, three
// each, not eight with four left for a last round; ten with four at most
// go four at a time), so that no task is left to run alone at the end
// while taking less memory than more threads would.
inline size_t even_thread_count(size_t tasks, size_t max_threads = 8) {
  const size_t most = parallel_thread_count(tasks, max_threads);
  const size_t rounds = (tasks + most - 1) / most;
  return rounds == 0 ? 1 : (tasks + rounds - 1) / rounds;
}

// Runs task(i) for i in [0, n) on up to parallel_thread_count(n, max_threads)
// threads; 1 runs them in order on the caller's thread. A thread that cannot
// be started leaves its share to the others. The first exception a task
// throws stops the tasks not begun yet and is thrown here once the running
// ones have ended.
template <class Task>
void run_parallel_tasks(size_t n, Task&& task, size_t max_threads = 8) {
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
  for (size_t i = 1; i < parallel_thread_count(n, max_threads); ++i) {
    try {
      pool.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  work();
  for (auto& t : pool) t.join();
  if (error) std::rethrow_exception(error);
}

// One task run on a thread of its own from the start, beside the caller,
// which takes its result later: get() waits for it and answers the same
// result each time (the caller's to move from), or throws again what the
// task threw. Without a thread to be had, the task is run by the first get()
// on the caller's thread. Destroyed before get(), it waits for the task.
template <class R>
class TaskBeside {
 public:
  template <class Task>
  explicit TaskBeside(Task task) : task_(std::move(task)) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      // run by get()
    }
  }
  ~TaskBeside() {
    if (thread_.joinable()) thread_.join();
  }
  TaskBeside(const TaskBeside&) = delete;
  TaskBeside& operator=(const TaskBeside&) = delete;

  R& get() {
    if (thread_.joinable()) thread_.join();
    if (!result_ && !thrown_) run();
    if (thrown_) std::rethrow_exception(thrown_);
    return *result_;
  }

 private:
  void run() {
    try {
      result_.emplace(task_());
    } catch (...) {
      thrown_ = std::current_exception();
    }
  }

  std::function<R()> task_;
  std::optional<R> result_;  // written by the task's thread, read once it is joined
  std::exception_ptr thrown_;
  std::thread thread_;
};

}  // namespace common
