/*
 * Carries an exception from a worker thread to the one that joins: the lambda in Start stores it
 * under the mutex, and Join takes it out after the threads have ended.
 */
#include "lib/thread_group.hpp"

#include <utility>

namespace varlo::lib {

ThreadGroup::~ThreadGroup() {
  stop_.request_stop();
  threads_.clear();
}

void ThreadGroup::Start(std::function<void(std::stop_token)> work) {
  threads_.emplace_back([this, work = std::move(work)] {
    try {
      work(stop_.get_token());
    } catch (...) {
      {
        std::lock_guard lock(mutex_);
        if (!failure_) failure_ = std::current_exception();
      }
      stop_.request_stop();
    }
  });
}

void ThreadGroup::Join() {
  for (std::jthread& thread : threads_) thread.join();
  threads_.clear();
  std::exception_ptr failure;
  {
    std::lock_guard lock(mutex_);
    // Leaves null behind, so a later Join does not throw it again.
    failure = std::exchange(failure_, nullptr);
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace varlo::lib
