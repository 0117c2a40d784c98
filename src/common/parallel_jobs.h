// Independent jobs shared out among a few threads, the caller's among them:
// for work that a caller would otherwise do one job after another and whose
// results it gathers in job order afterwards.
#pragma once

#include <cstddef>
#include <functional>

namespace common {

// Runs job(0) .. job(count - 1), each once, on at most `max_threads` threads
// (never more than the cores or the jobs; 1 runs them in order on the
// caller's thread), and returns when every job has ended. A thread that
// cannot be started leaves its share to the others. `job` must not throw.
void run_parallel_jobs(std::size_t count, unsigned max_threads, const std::function<void(std::size_t)>& job);

}  // namespace common
