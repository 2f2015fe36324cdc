// Runs a command line as a child process with its output in a temporary file, and waits
// for it at most a given time; a child that does not end in time is terminated.
#pragma once

#include <cstdint>
#include <string>

namespace zpkhost {

struct ChildResult {
  bool started = false;
  bool timed_out = false;
  std::uint32_t exit_code = 0;
  std::string output;  // stdout and stderr together
  std::string error;   // why it could not start
};

ChildResult RunChild(const std::string& command_line, std::uint32_t timeout_ms);

// The argument quoted for a Windows command line.
std::string QuoteArgument(const std::string& argument);

}  // namespace zpkhost
