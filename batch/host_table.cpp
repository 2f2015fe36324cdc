/*
 * Copies the host's service pointers into the table, setting the initialised flag only after the
 * version and count checks have passed.
 */
#include "batch/host_table.hpp"

#include <algorithm>

namespace varlo::plugin {

void HostTable::Bind(std::int32_t version, const ServiceEntry* entries, std::int32_t count) {
  initialised_ = false;
  if (version != kHostInterfaceVersion) return;
  const std::int32_t used = std::min(count, kSlotCount);
  // A negative count is refused here too, before anything is copied.
  if (used < kMinSlotCount) return;
  std::copy_n(entries, used, slots_.begin());
  initialised_ = true;
}

}  // namespace varlo::plugin
