// What one validator check says, line by line. Each line goes out at once, so that what a
// check found before the plug-in crashed or hung still reaches the validator.
#pragma once

#include <cstdint>
#include <string>

namespace zpkhost {

// How a check's process ends. Any status above these is the code of the exception that
// ended it.
enum class CheckExit : std::uint32_t {
  kPassed = 0,
  kFailed = 1,           // the check reported what failed
  kValidatorFailed = 2,  // the validator itself could not go on; the line says why
  kGuardTouched = 3,     // the plug-in touched guarded memory; the line says which
};

class CheckReport {
 public:
  void Fail(const std::string& text);
  void Info(const std::string& text);
  bool failed() const { return failed_; }

 private:
  bool failed_ = false;
};

// The line prefixes the parent reads back.
inline constexpr char kFailPrefix[] = "fail: ";
inline constexpr char kInfoPrefix[] = "info: ";

}  // namespace zpkhost
