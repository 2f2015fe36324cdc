// The threads that work for one caller, each a std::jthread, sharing one stop source. No
// exception ends the process: what a thread throws is caught and kept, the others (and the
// caller, waiting with stop_token()) are asked to stop, and Join rethrows it on the joining
// side. A group that goes without Join (its caller is leaving by an exception of its own)
// asks its threads to stop and waits for them, and what they threw goes with it.
#pragma once

#include <exception>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace varlo::lib {

class ThreadGroup {
 public:
  ThreadGroup() = default;
  ~ThreadGroup();
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;

  // Starts a thread that runs work(stop_token()); std::system_error when the system has no
  // thread to give.
  void Start(std::function<void(std::stop_token)> work);
  int size() const { return static_cast<int>(threads_.size()); }

  std::stop_token stop_token() const { return stop_.get_token(); }
  void RequestStop() { stop_.request_stop(); }

  // Waits for every thread to end, then rethrows the first exception any of them threw.
  void Join();

 private:
  std::stop_source stop_;
  std::mutex mutex_;
  std::exception_ptr failure_;
  std::vector<std::jthread> threads_;  // last: they end before what they use
};

}  // namespace varlo::lib
