#include "interrupt_scope.hpp"

#include <signal.h>

#include <array>
#include <cstddef>
#include <mutex>

#include "common/cleaned_signals.hpp"

namespace varlo::python {
namespace {

// The signals the safe output handles.
constexpr auto kSignals = output::kCleanedSignals;

struct Handlers {
  std::array<struct sigaction, kSignals.size()> actions{};
};

std::mutex scope_mutex;
int conversions_running = 0;
Handlers process_handlers;  // what the process had before the conversions
Handlers cleanup_handlers;  // what the safe output installed, where it has
std::array<bool, kSignals.size()> cleanup_known{};

Handlers Current() {
  Handlers now;
  for (std::size_t i = 0; i < kSignals.size(); ++i)
    sigaction(kSignals[i], nullptr, &now.actions[i]);
  return now;
}

void Install(const Handlers& handlers) {
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    sigaction(kSignals[i], &handlers.actions[i], nullptr);
  }
}

bool SameHandler(const struct sigaction& a, const struct sigaction& b) {
  return a.sa_handler == b.sa_handler && a.sa_flags == b.sa_flags;
}

}  // namespace

InterruptScope::InterruptScope() {
  std::lock_guard lock(scope_mutex);
  if (conversions_running++ > 0) return;
  process_handlers = Current();
  // Until the safe output has installed its handlers once, it does so itself with its first
  // temporary; after that, they are put back for each conversion.
  Handlers during = process_handlers;
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    // A signal the process ignores stays ignored, as the safe output itself decides.
    if (cleanup_known[i] && process_handlers.actions[i].sa_handler != SIG_IGN) {
      during.actions[i] = cleanup_handlers.actions[i];
    }
  }
  Install(during);
}

InterruptScope::~InterruptScope() {
  std::lock_guard lock(scope_mutex);
  if (--conversions_running > 0) return;
  const Handlers now = Current();
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    if (!cleanup_known[i] && !SameHandler(now.actions[i], process_handlers.actions[i])) {
      cleanup_handlers.actions[i] = now.actions[i];
      cleanup_known[i] = true;
    }
  }
  Install(process_handlers);
}

}  // namespace varlo::python
