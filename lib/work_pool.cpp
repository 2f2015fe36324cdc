/*
 * Deals out one task's piece numbers from a counter guarded by the mutex. Run publishes the task
 * and wakes the workers, then draws pieces in Drain beside them. The shared fields describe a
 * single task, so one Run must end before the next begins.
 */
#include "lib/work_pool.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

namespace varlo::lib {

WorkPool::WorkPool(int threads) {
  try {
    for (int i = 1; i < threads; ++i) workers_.Start([this](std::stop_token stop) { Work(stop); });
  } catch (const std::system_error&) {
    // Fewer threads do the same work, the caller's at least.
  }
}

void WorkPool::Run(std::size_t count, const std::function<void(std::size_t)>& task) {
  if (workers_.size() == 0 || count <= 1) {
    for (std::size_t i = 0; i < count; ++i) task(i);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    task_ = &task;
    count_ = count;
    next_ = 0;
    // Each worker compares this with the number it last saw, so one still busy at the notify
    // notices the new task afterwards.
    ++generation_;
  }
  wake_.notify_all();
  Drain();
  std::unique_lock lock(mutex_);
  done_.wait(lock, [this] { return running_ == 0; });
  task_ = nullptr;
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void WorkPool::Drain() {
  std::unique_lock lock(mutex_);
  while (task_ != nullptr && next_ < count_) {
    const std::size_t piece = next_++;
    const std::function<void(std::size_t)>& task = *task_;
    ++running_;
    lock.unlock();
    std::exception_ptr failure;
    try {
      task(piece);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    if (failure) {
      if (!failure_) failure_ = failure;
      // Stops the dealing: if piece 2 of 10 throws, next_ jumps to 10 and no loop draws again.
      next_ = count_;
    }
    if (--running_ == 0) done_.notify_all();
  }
}

void WorkPool::Work(std::stop_token stop) {
  std::size_t seen = 0;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      if (!wake_.wait(lock, stop, [&] { return generation_ != seen; })) return;
      seen = generation_;
    }
    Drain();
  }
}

void ParallelFor(std::size_t count, unsigned threads,
                 const std::function<void(std::size_t)>& task) {
  // With count 3 and threads 8, wanted is 3: two workers and the caller.
  const auto wanted = std::clamp<std::size_t>(threads, 1, std::max<std::size_t>(count, 1));
  WorkPool(static_cast<int>(wanted)).Run(count, task);
}

}  // namespace varlo::lib
