// What one validator check says, line by line. Each line goes out at once, so that what a
// check found before the plug-in crashed or hung still reaches the validator.
#pragma once

#include <string>

namespace zpkhost {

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
