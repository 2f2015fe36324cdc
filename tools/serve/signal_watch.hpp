// Ctrl-C (and SIGTERM, SIGHUP) ends a server cleanly. The signals that would end the process
// are held back in every thread from the start, so that none of them runs a handler in a
// thread at work; one thread waits for them and, when one comes, asks the server to stop,
// which then ends its connections and returns. A closed connection's SIGPIPE is ignored
// meanwhile: a write to it fails instead.
#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>

namespace varlo::serve {

class SignalWatch {
 public:
  // Holds the signals back in the calling thread, and so in every thread it starts later.
  SignalWatch();
  // Lets them through again as they were.
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // Waits for a signal on a thread of its own, and calls `stop` when one comes.
  void Start(std::function<void()> stop);
  // Ends the waiting thread, whether a signal came or not.
  void Finish();
  // The signal that came; 0 for none.
  int received() const { return received_.load(); }

 private:
  sigset_t watched_{};
  sigset_t before_{};
  struct sigaction pipe_before_ {};
  std::thread waiter_;
  std::atomic<bool> finishing_{false};
  std::atomic<int> received_{0};
};

}  // namespace varlo::serve
