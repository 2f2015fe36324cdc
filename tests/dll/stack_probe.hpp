// Calls a function with 32-bit arguments pushed last to first, as both stdcall and cdecl
// callers push them, and measures what the callee did to the stack pointer. Written in
// assembly so that no compiler assumption about the callee's convention hides a fault.
#pragma once

#include <cstdint>
#include <span>

namespace varlo::testing {

struct StackedCall {
  std::uint32_t result = 0;
  // The stack pointer after the call minus the one before the arguments were pushed: 0 when
  // the callee removed exactly its arguments, -4 per argument it left behind.
  std::int32_t stack_shift = 0;
};

// stack_offset (0, 4, 8 or 12) is subtracted from a 16-byte aligned stack pointer before
// the arguments are pushed, so the callee can be entered with each alignment a host may use.
StackedCall CallWithStack(const void* function, std::span<const std::uint32_t> arguments,
                          std::uint32_t stack_offset = 0);

}  // namespace varlo::testing
