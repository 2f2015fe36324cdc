// Runs a command line as a child process with its output in a temporary file, and waits
// for it as long as it keeps printing: a child whose output has not grown for a given time
// is terminated. Its output is its progress, so a child that works slowly on a busy machine
// is never taken for one that hangs.
#pragma once

#include <cstdint>
#include <string>

namespace zpkhost {

struct ChildResult {
  bool started = false;
  bool timed_out = false;  // ended because it printed nothing for the idle limit
  std::uint32_t exit_code = 0;
  std::string output;  // stdout and stderr together
  std::string error;   // why it could not start
};

ChildResult RunChild(const std::string& command_line, std::uint32_t idle_limit_ms);

// The argument quoted for a Windows command line.
std::string QuoteArgument(const std::string& argument);

}  // namespace zpkhost
