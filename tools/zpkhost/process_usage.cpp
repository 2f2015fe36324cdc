/*
 * Takes three figures of the current process for comparing one moment with another: open handles,
 * busy heap bytes and private committed memory. Handles and private memory come from a system
 * counter if it gives a value above zero, otherwise from a direct scan; the heap figure is always
 * a walk over the blocks.
 */
#include "process_usage.hpp"

#include <windows.h>
// psapi.h needs the types of windows.h.
#include <psapi.h>

#include <vector>

namespace zpkhost {
namespace {

// Handle values between two calls of `working`.
constexpr std::uintptr_t kValuesPerStep = 1024;

std::int64_t CountHandles(const std::function<void()>& working) {
  DWORD count = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &count) && count > 0) return count;
  // Handle values are multiples of four handed out from the bottom of the table.
  std::int64_t valid = 0;
  // The scan tries 16383 values below 0x10000 and calls working at each multiple of 1024, which is
  // 63 times. An empty function would throw there.
  for (std::uintptr_t value = 4; value < 0x10000; value += 4) {
    if (value % kValuesPerStep == 0) working();
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++valid;
  }
  return valid;
}

std::int64_t HeapBytes() {
  std::vector<HANDLE> heaps(64);
  DWORD count = GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data());
  // A count above the buffer size means the list did not fit, so it is fetched again with room for
  // all.
  if (count > heaps.size()) {
    heaps.resize(count);
    count = GetProcessHeaps(count, heaps.data());
  }
  std::int64_t busy = 0;
  for (DWORD i = 0; i < count && i < heaps.size(); ++i) {
    // The lock keeps other threads from changing the heap during the walk; a heap that cannot be
    // locked is left out of the sum.
    if (!HeapLock(heaps[i])) continue;
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heaps[i], &entry))
      if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) busy += entry.cbData;
    HeapUnlock(heaps[i]);
  }
  return busy;
}

std::int64_t PrivateBytes() {
  PROCESS_MEMORY_COUNTERS_EX counters{};
  counters.cb = sizeof counters;
  if (K32GetProcessMemoryInfo(GetCurrentProcess(),
                              reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                              sizeof counters) &&
      counters.PrivateUsage > 0)
    return static_cast<std::int64_t>(counters.PrivateUsage);
  std::int64_t committed = 0;
  MEMORY_BASIC_INFORMATION region;
  const char* address = nullptr;
  while (VirtualQuery(address, &region, sizeof region) == sizeof region) {
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE)
      committed += static_cast<std::int64_t>(region.RegionSize);
    const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
    // Stops the walk if the next address wraps around at the top of the address space, which would
    // otherwise start it over.
    if (next <= address) break;
    address = next;
  }
  return committed;
}

}  // namespace

ProcessUsage MeasureProcessUsage(const std::function<void()>& working) {
  return {CountHandles(working), HeapBytes(), PrivateBytes()};
}

}  // namespace zpkhost
