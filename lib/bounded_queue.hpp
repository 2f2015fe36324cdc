// Items handed from thread to thread, at most `capacity` of them waiting, so that a producer
// ahead of its consumer waits instead of filling the memory. Every wait also ends when the
// stop token it was given is stopped: a thread whose partner has failed is never left
// waiting for it.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace varlo::lib {

template <typename T>
class BoundedQueue {
 public:
  explicit BoundedQueue(std::size_t capacity) : capacity_(std::max<std::size_t>(1, capacity)) {}
  BoundedQueue(const BoundedQueue&) = delete;
  BoundedQueue& operator=(const BoundedQueue&) = delete;

  // Waits for room, then queues the item; false, the item dropped, once `stop` is stopped.
  bool Push(T item, std::stop_token stop = {}) {
    {
      std::unique_lock lock(mutex_);
      if (!room_.wait(lock, stop, [&] { return items_.size() < capacity_; })) return false;
      items_.push_back(std::move(item));
    }
    waiting_.notify_one();
    return true;
  }

  // Waits for the oldest item and takes it; nothing once `stop` is stopped.
  std::optional<T> Pop(std::stop_token stop = {}) {
    std::optional<T> item;
    {
      std::unique_lock lock(mutex_);
      if (!waiting_.wait(lock, stop, [&] { return !items_.empty(); })) return std::nullopt;
      item.emplace(std::move(items_.front()));
      items_.pop_front();
    }
    room_.notify_one();
    return item;
  }

 private:
  const std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable_any room_;     // an item was taken
  std::condition_variable_any waiting_;  // an item was queued
  std::deque<T> items_;
};

}  // namespace varlo::lib
