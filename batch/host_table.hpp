// The host's service table: 19 function-pointer slots, numbered 1 to 19, copied from the
// array the host hands over when it binds. The plug-in keeps the pointers, never the array.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace varlo::plugin {

// A host service as stored; it gets its real type where it is called.
using ServiceEntry = void (*)();

inline constexpr std::int32_t kHostInterfaceVersion = 1;
inline constexpr std::int32_t kSlotCount = 19;
inline constexpr std::int32_t kMinSlotCount = 12;  // fewer entries than this are refused

// The slots the plug-in calls.
enum Slot : std::int32_t {
  kBeginBatch = 1,
  kCreateRecord = 2,
  kWriteSamples = 3,
  kEndBatch = 7,
  kBatchResult = 9,
};

class HostTable {
 public:
  // Binds version 1 arrays of at least 12 entries; reads at most 19. A refused call reads
  // nothing and leaves every slot as it was, but clears initialised().
  void Bind(std::int32_t version, const ServiceEntry* entries, std::int32_t count);

  bool initialised() const { return initialised_; }
  // Slot 1..19; null when never bound.
  ServiceEntry slot(std::int32_t number) const {
    return number >= 1 && number <= kSlotCount ? slots_[static_cast<std::size_t>(number - 1)]
                                               : nullptr;
  }

 private:
  bool initialised_ = false;
  std::array<ServiceEntry, kSlotCount> slots_{};
};

}  // namespace varlo::plugin
