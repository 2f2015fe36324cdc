// zpkhost: the reference host of the import plug-in. It imports files through the real
// DLL the way a host application does, and validates a plug-in against the boundary's
// rules.
#include <cstdio>
#include <string>
#include <vector>

#include "import_command.hpp"
#include "validate_command.hpp"

namespace {

void PrintUsage() {
  std::fputs(
      "usage: zpkhost import [--plugin DLL] [--out DIR] [--discard] FILE|DIR ...\n"
      "       zpkhost validate [--plugin DLL] [--only CHECK[,CHECK...]] [--timeout SECONDS]\n"
      "Run a command with --help for its options.\n",
      stderr);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.empty()) {
    PrintUsage();
    return 2;
  }
  const std::string command = arguments.front();
  arguments.erase(arguments.begin());
  if (command == "import") return zpkhost::RunImport(arguments);
  if (command == "validate") return zpkhost::RunValidate(arguments);
  PrintUsage();
  return command == "--help" || command == "-h" ? 0 : 2;
}
