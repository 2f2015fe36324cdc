// A few threads that run the pieces of one task at once, for writers whose formatting costs
// more than their writing: Run(count, task) calls task(0) .. task(count - 1), spread over
// the threads and the caller, and returns when all are done. A piece that throws ends its
// task: the pieces not yet begun are left out, and once the pieces running have ended, Run
// rethrows the exception on the caller's thread. The pool then serves the next task.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <stop_token>

#include "lib/thread_group.hpp"

namespace varlo::lib {

class WorkPool {
 public:
  // `threads` counts the caller; fewer when the system gives no more.
  explicit WorkPool(int threads);
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  int threads() const { return workers_.size() + 1; }
  void Run(std::size_t count, const std::function<void(std::size_t)>& task);

 private:
  void Work(std::stop_token stop);
  void Drain();  // with mutex_ not held

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::condition_variable done_;
  const std::function<void(std::size_t)>* task_ = nullptr;
  std::size_t count_ = 0;
  std::size_t next_ = 0;
  std::size_t running_ = 0;
  std::size_t generation_ = 0;
  std::exception_ptr failure_;
  ThreadGroup workers_;  // last: the workers end before what they use
};

// task(0) .. task(count - 1) on up to `threads` threads, the caller's among them, as
// WorkPool::Run does.
void ParallelFor(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& task);

}  // namespace varlo::lib
