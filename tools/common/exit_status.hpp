// The exit statuses of both tools, varlo and zpkhost: what a script that runs them tests.
#pragma once

#include <string>
#include <string_view>

namespace varlo {

inline constexpr int kExitOk = 0;      // everything asked for was done
inline constexpr int kExitFailed = 1;  // a file or a check failed (the others were still done)
inline constexpr int kExitUsage = 2;   // bad usage: the command line asks for nothing sensible

// A command's help line on its statuses: "Exit status: 0 when `ok`, 1 when `failed`, 2 for
// bad usage."
inline std::string ExitStatusHelp(std::string_view ok, std::string_view failed) {
  return "Exit status: " + std::to_string(kExitOk) + " when " + std::string(ok) + ", " +
         std::to_string(kExitFailed) + " when " + std::string(failed) + ", " +
         std::to_string(kExitUsage) + " for bad usage.";
}

}  // namespace varlo
