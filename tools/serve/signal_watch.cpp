#include "serve/signal_watch.hpp"

#include <pthread.h>

#include <utility>

#include "common/cleaned_signals.hpp"

namespace varlo::serve {

SignalWatch::SignalWatch() {
  sigemptyset(&watched_);
  // The signals after which the safe output cleans up, but for a closed connection's, which
  // is ignored, and an abort's, which is no request to stop.
  for (const int signal_number : output::kCleanedSignals) {
    if (signal_number != SIGPIPE && signal_number != SIGABRT) sigaddset(&watched_, signal_number);
  }
  pthread_sigmask(SIG_BLOCK, &watched_, &before_);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &pipe_before_);
}

SignalWatch::~SignalWatch() {
  Finish();
  sigaction(SIGPIPE, &pipe_before_, nullptr);
  pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}

void SignalWatch::Start(std::function<void()> stop) {
  waiter_ = std::thread([this, stop = std::move(stop)] {
    int signal_number = 0;
    while (sigwait(&watched_, &signal_number) != 0) {
    }
    if (!finishing_.load()) received_.store(signal_number);
    stop();
  });
}

void SignalWatch::Finish() {
  if (!waiter_.joinable()) return;
  finishing_.store(true);
  // A signal of the watched kind to the waiting thread alone ends its wait, unless one came
  // already and ended it.
  if (received_.load() == 0) pthread_kill(waiter_.native_handle(), SIGTERM);
  waiter_.join();
  // One that came meanwhile is taken here, so that it does not end the process once the
  // signals are let through again.
  const timespec now{0, 0};
  while (sigtimedwait(&watched_, nullptr, &now) > 0) {
  }
}

}  // namespace varlo::serve
