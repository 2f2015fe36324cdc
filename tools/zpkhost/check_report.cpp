#include "check_report.hpp"

#include <cstdio>

namespace zpkhost {

void CheckReport::Fail(const std::string& text) {
  failed_ = true;
  std::printf("%s%s\n", kFailPrefix, text.c_str());
  std::fflush(stdout);
}

void CheckReport::Info(const std::string& text) {
  std::printf("%s%s\n", kInfoPrefix, text.c_str());
  std::fflush(stdout);
}

}  // namespace zpkhost
