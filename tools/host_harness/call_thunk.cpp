#include "host_harness/call_thunk.hpp"

#include "common/text_format.hpp"

// The thunk keeps its own frame in statics while the callee runs: every register may be
// wrong when the callee returns, and the host is single-threaded around plug-in calls.
extern "C" {
std::uint32_t zpk_thunk_saved_esp;
std::uint32_t zpk_thunk_saved_ebp;
std::uint32_t zpk_thunk_after[6];  // esp, ebx, esi, edi, ebp, eflags
std::int32_t zpk_call_watched(const void* function, const std::uint32_t* words, std::int32_t count,
                              std::uint32_t* controls, std::uint32_t stack_offset);
}

// controls: [0] fpu before, [1] fpu after, [2] mxcsr before, [3] mxcsr after. The saved
// registers are reached from EBP on the way out, since the alignment moved ESP by an
// amount the thunk does not keep.
asm(R"(
    .text
    .globl _zpk_call_watched
    .def _zpk_call_watched; .scl 2; .type 32; .endef
_zpk_call_watched:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 20(%ebp), %eax
    fnstcw 0(%eax)
    stmxcsr 8(%eax)
    movl 16(%ebp), %ecx
    movl 24(%ebp), %edx
    cmpl $-1, %edx
    je 3f
    leal (,%ecx,4), %eax
    subl %eax, %esp
    andl $-16, %esp
    subl %edx, %esp
    addl %eax, %esp
3:
    movl %esp, _zpk_thunk_saved_esp
    movl %ebp, _zpk_thunk_saved_ebp
    movl 12(%ebp), %edx
1:
    testl %ecx, %ecx
    jle 2f
    decl %ecx
    pushl (%edx,%ecx,4)
    jmp 1b
2:
    movl 8(%ebp), %eax
    movl $0x5EB15EB1, %ebx
    movl $0x51515151, %esi
    movl $0xD1D1D1D1, %edi
    movl $0xEB0EB0E0, %ebp
    call *%eax
    movl %esp, _zpk_thunk_after
    movl %ebx, _zpk_thunk_after+4
    movl %esi, _zpk_thunk_after+8
    movl %edi, _zpk_thunk_after+12
    movl %ebp, _zpk_thunk_after+16
    pushfl
    popl _zpk_thunk_after+20
    cld
    movl _zpk_thunk_saved_ebp, %ebp
    leal -12(%ebp), %esp
    movl 20(%ebp), %ecx
    fnstcw 4(%ecx)
    stmxcsr 12(%ecx)
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");

namespace varlo::harness {

std::int32_t CallWatched(const void* function, std::span<const std::uint32_t> words,
                         CallState& state, std::uint32_t stack_offset) {
  std::uint32_t controls[4] = {0, 0, 0, 0};
  const std::int32_t result = zpk_call_watched(
      function, words.data(), static_cast<std::int32_t>(words.size()), controls, stack_offset);
  state.esp_shift = static_cast<std::int32_t>(zpk_thunk_after[0] - zpk_thunk_saved_esp);
  state.ebx = zpk_thunk_after[1];
  state.esi = zpk_thunk_after[2];
  state.edi = zpk_thunk_after[3];
  state.ebp = zpk_thunk_after[4];
  state.eflags_after = zpk_thunk_after[5];
  // fnstcw stores 16 bits; the upper half of each word stays as initialised.
  state.fpu_control_before = controls[0] & 0xFFFFu;
  state.fpu_control_after = controls[1] & 0xFFFFu;
  state.mxcsr_before = controls[2];
  state.mxcsr_after = controls[3];
  return result;
}

namespace {

using varlo::text::HexText;

void CheckRegister(std::vector<std::string>& faults, const char* name, std::uint32_t got,
                   std::uint32_t want) {
  if (got != want)
    faults.push_back(std::string(name) + " not preserved (" + HexText(want) + " became " +
                     HexText(got) + ")");
}

}  // namespace

std::vector<std::string> CallFaults(const CallState& state, std::int32_t argument_words) {
  std::vector<std::string> faults;
  if (state.esp_shift != 0) {
    const std::int32_t argument_bytes = argument_words * 4;
    std::string text = "ESP is " + std::to_string(state.esp_shift) +
                       " bytes off after the call (stdcall removes its " +
                       std::to_string(argument_bytes) + " bytes of arguments)";
    if (argument_bytes != 0 && state.esp_shift == -argument_bytes)
      text += ": the arguments were left on the stack, as a cdecl function does";
    faults.push_back(text);
  }
  CheckRegister(faults, "EBX", state.ebx, kSentinelEbx);
  CheckRegister(faults, "ESI", state.esi, kSentinelEsi);
  CheckRegister(faults, "EDI", state.edi, kSentinelEdi);
  CheckRegister(faults, "EBP", state.ebp, kSentinelEbp);
  if (state.fpu_control_after != state.fpu_control_before)
    faults.push_back("x87 control word changed from " + HexText(state.fpu_control_before, 4) +
                     " to " + HexText(state.fpu_control_after, 4));
  // The low six MXCSR bits are sticky exception flags that any float arithmetic may set;
  // only the control bits (masks, rounding, flush-to-zero) belong to the caller.
  constexpr std::uint32_t kMxcsrControl = 0xFFC0u;
  if ((state.mxcsr_after & kMxcsrControl) != (state.mxcsr_before & kMxcsrControl))
    faults.push_back("MXCSR control bits changed from " + HexText(state.mxcsr_before) + " to " +
                     HexText(state.mxcsr_after));
  constexpr std::uint32_t kDirectionFlag = 1u << 10;
  if ((state.eflags_after & kDirectionFlag) != 0)
    faults.push_back("the direction flag was left set");
  return faults;
}

}  // namespace varlo::harness
