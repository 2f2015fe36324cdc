/*
 * Admits callers strictly by ticket as slots come free, with one mutex guarding all the counters.
 */
#include "lib/work_gate.hpp"

namespace varlo::lib {

std::optional<WorkGate::Turn> WorkGate::Enter() {
  std::unique_lock lock(mutex_);
  if (queued_ >= waiting_) return std::nullopt;
  const std::uint64_t ticket = next_ticket_++;
  ++queued_;
  free_.wait(lock, [&] { return ticket == serving_ && working_ < slots_; });
  --queued_;
  ++serving_;
  ++working_;
  // The next in line may fit too.
  free_.notify_all();
  return Turn(*this);
}

std::size_t WorkGate::waiting() const {
  std::lock_guard lock(mutex_);
  return queued_;
}

void WorkGate::Leave() {
  std::lock_guard lock(mutex_);
  --working_;
  // Wakes everyone, since only the holder of ticket serving_ can go on and a single wake-up might
  // reach another.
  free_.notify_all();
}

}  // namespace varlo::lib
