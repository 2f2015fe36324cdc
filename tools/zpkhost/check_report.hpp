// What one validator check says, line by line. Each line goes out at once, so that what a
// check found before the plug-in crashed or hung still reaches the validator.
#pragma once

#include <cstdint>
#include <string>

#include "common/exit_status.hpp"

namespace zpkhost {

// How a check's process ends. Any status above these is the code of the exception that
// ended it.
enum class CheckExit : std::uint32_t {
  kPassed = varlo::kExitOk,
  kFailed = varlo::kExitFailed,  // the check reported what failed
  kValidatorFailed = 2,          // the validator itself could not go on; the line says why
  kGuardTouched = 3,             // the plug-in touched guarded memory; the line says which
};

class CheckReport {
 public:
  void Fail(const std::string& text);
  void Info(const std::string& text);
  // Says how far the check has come ("load/unload cycle 17 of 200"). The validator takes
  // each line as progress, and names the last one when the check stops making any.
  void Progress(const std::string& text);
  bool failed() const { return failed_; }

 private:
  bool failed_ = false;
};

// The cases of a check that the plug-in may crash or hang in. Each is announced before it
// runs; when the check's process ends inside one, the validator reports that case by its
// name and starts the check again from the next one.
class CaseRunner {
 public:
  explicit CaseRunner(int first_case) : first_(first_case) {}
  // Whether the next case runs in this process; if it does, it is announced.
  bool Begin(const std::string& name);

 private:
  int first_;
  int next_ = 0;
};

// The line prefixes the parent reads back.
inline constexpr char kFailPrefix[] = "fail: ";
inline constexpr char kInfoPrefix[] = "info: ";
// "case: 12 frames-2001.dat (...)": the check is about to run its case 12.
inline constexpr char kCasePrefix[] = "case: ";
inline constexpr char kProgressPrefix[] = "progress: ";

// An exception code with what it means: "0xC0000094, an integer division by zero".
std::string ExceptionText(std::uint32_t code);

}  // namespace zpkhost
