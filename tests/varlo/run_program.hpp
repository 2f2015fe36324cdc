// Runs the built varlo as a user would and keeps what it printed.
#pragma once

#include <string>
#include <vector>

namespace varlo::testing {

struct ProgramRun {
  int exit_code = -1;  // -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// varlo with the arguments; stdout and stderr are files, so stderr is not a terminal. With
// stdout_path, stdout goes there instead (then out stays empty). Its stdin is /dev/null, or a
// pipe that receives `input` when one is given.
ProgramRun RunVarlo(const std::vector<std::string>& arguments, const std::string& stdout_path = "",
                    const std::string* input = nullptr);

// varlo with stderr (and stdout) on a pseudo-terminal of that many columns; everything it
// printed.
std::string RunVarloOnTerminal(const std::vector<std::string>& arguments,
                               unsigned short columns = 80);

// The lines of a text, without their newlines.
std::vector<std::string> Lines(const std::string& text);

std::string ReadWholeFile(const std::string& path);

}  // namespace varlo::testing
