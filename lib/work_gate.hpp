// Turns for work that reads files: at most `slots` at once, the others waiting in the order
// they came, at most `waiting` of them, so that a flood of questions neither runs the disk
// and the processors into the ground nor queues without end.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>

namespace varlo::lib {

class WorkGate {
 public:
  WorkGate(std::size_t slots, std::size_t waiting) : slots_(slots), waiting_(waiting) {}

  // A turn, held until the Turn goes.
  class Turn {
   public:
    explicit Turn(WorkGate& gate) : gate_(&gate) {}
    Turn(Turn&& other) noexcept : gate_(other.gate_) { other.gate_ = nullptr; }
    Turn& operator=(Turn&&) = delete;
    ~Turn() {
      if (gate_ != nullptr) gate_->Leave();
    }

   private:
    WorkGate* gate_;
  };

  // Waits for a turn; nullopt when as many wait already as may.
  std::optional<Turn> Enter();
  // Those waiting now.
  std::size_t waiting() const;

 private:
  void Leave();

  const std::size_t slots_;
  const std::size_t waiting_;
  mutable std::mutex mutex_;
  std::condition_variable free_;
  std::size_t working_ = 0;
  std::size_t queued_ = 0;
  std::uint64_t next_ticket_ = 0;  // the order of arrival
  std::uint64_t serving_ = 0;      // the first ticket not yet let in
};

}  // namespace varlo::lib
