/*
 * Prints the prefixed lines through which a check's process speaks to its parent, and counts the
 * cases so that a restarted process can skip those already run. Each text must be a single line,
 * because the parent reads line by line and drops a continuation that has no prefix. Only a
 * failure changes the report's state; the other lines are just passed on.
 */
#include "check_report.hpp"

#include <cstdio>

#include "common/text_format.hpp"

namespace zpkhost {

void CheckReport::Fail(const std::string& text) {
  failed_ = true;
  std::printf("%s%s\n", kFailPrefix, text.c_str());
  std::fflush(stdout);
}

bool CaseRunner::Begin(const std::string& name) {
  // Skipped cases use up a number too, so a case keeps its number across restarts. With first_ at
  // 3, calls 0 to 2 answer false and call 3 is the first one announced.
  const int index = next_++;
  if (index < first_) return false;
  std::printf("%s%d %s\n", kCasePrefix, index, name.c_str());
  std::fflush(stdout);
  return true;
}

std::string ExceptionText(std::uint32_t code) {
  const std::string text = varlo::text::HexText(code);
  // A code not listed here comes back as bare hex digits, so the caller still gets something to
  // print.
  switch (code) {
    case 0xC0000005u:
      return text + ", an access violation";
    case 0xC00000FDu:
      return text + ", a stack overflow";
    case 0xC0000409u:
      return text + ", a stack buffer overrun";
    case 0xC000001Du:
      return text + ", an illegal instruction";
    case 0xC0000094u:
      return text + ", an integer division by zero";
    case 0xC0000095u:
      return text + ", an integer overflow";
    case 0x80000003u:
      return text + ", a breakpoint";
    default:
      return text;
  }
}

void CheckReport::Info(const std::string& text) {
  std::printf("%s%s\n", kInfoPrefix, text.c_str());
  std::fflush(stdout);
}

void CheckReport::Progress(const std::string& text) {
  std::printf("%s%s\n", kProgressPrefix, text.c_str());
  std::fflush(stdout);
}

}  // namespace zpkhost
