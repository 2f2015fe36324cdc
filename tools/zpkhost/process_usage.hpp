// What the process holds, to see whether repeated plug-in cycles make it grow: open
// handles, heap bytes in use and private committed memory. Where the system's own counters
// answer nothing useful (wine reports no handle count and no private bytes), the figures
// are counted directly: valid handle values, busy heap blocks, committed private regions.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace zpkhost {

struct ProcessUsage {
  std::int64_t handles = 0;
  std::int64_t heap_bytes = 0;     // bytes in busy blocks of every heap of the process
  std::int64_t private_bytes = 0;  // committed private memory
};

// Counting the handles one by one asks the system thousands of times and can take seconds
// on a busy machine; `working` is called every few hundred of them, so that the caller can
// show it is still making progress.
ProcessUsage MeasureProcessUsage(const std::function<void()>& working);

}  // namespace zpkhost
