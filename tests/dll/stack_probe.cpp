#include "stack_probe.hpp"

// StackProbeCall(function, arguments, count, stack_offset, shift_out) -> eax of the callee.
// The stack pointer is placed so that, once the arguments are pushed, it sits stack_offset
// bytes below a 16-byte boundary at the call. esi keeps its value from just before the
// pushes (esi is callee-saved in both conventions), and ebp restores the frame whatever the
// callee did to esp.
asm(R"(
  .text
  .globl _StackProbeCall
_StackProbeCall:
  pushl %ebp
  movl %esp, %ebp
  pushl %ebx
  pushl %esi
  pushl %edi
  movl 16(%ebp), %ecx
  leal (,%ecx,4), %eax
  subl %eax, %esp
  andl $-16, %esp
  subl 20(%ebp), %esp
  addl %eax, %esp
  movl %esp, %esi
  movl 12(%ebp), %edx
1:
  testl %ecx, %ecx
  jz 2f
  pushl -4(%edx,%ecx,4)
  decl %ecx
  jmp 1b
2:
  call *8(%ebp)
  movl %esp, %ecx
  subl %esi, %ecx
  movl 24(%ebp), %edx
  movl %ecx, (%edx)
  leal -12(%ebp), %esp
  popl %edi
  popl %esi
  popl %ebx
  popl %ebp
  ret
)");

extern "C" std::uint32_t StackProbeCall(const void* function, const std::uint32_t* arguments,
                                        std::uint32_t count, std::uint32_t stack_offset,
                                        std::int32_t* shift_out);

namespace varlo::testing {

StackedCall CallWithStack(const void* function, std::span<const std::uint32_t> arguments,
                          std::uint32_t stack_offset) {
  StackedCall call;
  call.result =
      StackProbeCall(function, arguments.data(), static_cast<std::uint32_t>(arguments.size()),
                     stack_offset, &call.stack_shift);
  return call;
}

}  // namespace varlo::testing
