// zpkhost: the reference host of the import plug-in. It imports files through the real
// DLL the way a host application does, and validates a plug-in against the boundary's
// rules.
#include <cstdio>
#include <string>
#include <vector>

#include "common/exit_status.hpp"
#include "common/safe_output.hpp"
#include "import_command.hpp"
#include "validate_command.hpp"

namespace {

void PrintUsage() {
  std::fputs(
      "usage: zpkhost import [--plugin DLL] [--out DIR] [--discard] [--force] [--sync] "
      "FILE|DIR ...\n"
      "       zpkhost validate [--plugin DLL] [--only CHECK[,CHECK...]] [--timeout SECONDS] [-v]\n"
      "Run a command with --help for its options.\n",
      stderr);
}

int Run(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.empty()) {
    PrintUsage();
    return varlo::kExitUsage;
  }
  const std::string command = arguments.front();
  arguments.erase(arguments.begin());
  if (command == "import") return zpkhost::RunImport(arguments);
  if (command == "validate") return zpkhost::RunValidate(arguments);
  if (command != "--help" && command != "-h")
    std::fprintf(stderr, "zpkhost: unknown command %s\n", command.c_str());
  PrintUsage();
  return command == "--help" || command == "-h" ? varlo::kExitOk : varlo::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  const int status = Run(argc, argv);
  // A table that did not reach a full disk or a closed pipe is a failure, not a success.
  if (const std::string problem = varlo::output::FinishStandardOutput(); !problem.empty()) {
    std::fprintf(stderr, "zpkhost: %s\n", problem.c_str());
    return status == varlo::kExitOk ? varlo::kExitFailed : status;
  }
  return status;
}
