// Calls a function with 32-bit arguments pushed last to first, as both stdcall and cdecl
// callers push them, through a small assembly thunk that watches what the call does to the
// caller's machine state: where ESP ends up (a stdcall function removes its own arguments,
// a cdecl one leaves them), whether the callee-saved registers EBX, ESI, EDI and EBP come
// back unchanged, and whether the x87 and SSE control words and the direction flag
// survive. ESP and EBP are restored from saved copies, so a callee that gets the stack
// wrong cannot take the host down with it. Written in assembly so that no compiler
// assumption about the callee's convention hides a fault.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace varlo::harness {

struct CallState {
  std::int32_t esp_shift = 0;  // ESP after the call minus ESP before the arguments were pushed
  std::uint32_t ebx = 0, esi = 0, edi = 0, ebp = 0;  // as the callee left them
  std::uint32_t fpu_control_before = 0, fpu_control_after = 0;
  std::uint32_t mxcsr_before = 0, mxcsr_after = 0;
  std::uint32_t eflags_after = 0;
};

// What the thunk loads into the callee-saved registers before the call.
inline constexpr std::uint32_t kSentinelEbx = 0x5EB15EB1u;
inline constexpr std::uint32_t kSentinelEsi = 0x51515151u;
inline constexpr std::uint32_t kSentinelEdi = 0xD1D1D1D1u;
inline constexpr std::uint32_t kSentinelEbp = 0xEB0EB0E0u;

// A stack_offset that leaves ESP where the calling code has it.
inline constexpr std::uint32_t kStackAsItIs = 0xFFFFFFFFu;

// Pushes the words last to first, calls function and answers its EAX. A stack_offset of 0,
// 4, 8 or 12 places ESP that many bytes below a 16-byte boundary once the words are
// pushed, so the callee can be entered with each alignment a host may leave it.
std::int32_t CallWatched(const void* function, std::span<const std::uint32_t> words,
                         CallState& state, std::uint32_t stack_offset = kStackAsItIs);

// What went wrong in a call, one text per fault; empty when the call kept every rule.
// argument_words is what a stdcall function of this signature removes.
std::vector<std::string> CallFaults(const CallState& state, std::int32_t argument_words);

}  // namespace varlo::harness
