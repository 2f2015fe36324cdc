// The one shape of every varlo command: it puts its subcommand, with the options and their
// checks, on the command line, and then runs on what was parsed. main lists them.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "common/safe_output.hpp"
#include "console.hpp"

namespace varlo::cli {

class Command {
 public:
  virtual ~Command() = default;
  // Answers the subcommand it added, so that the caller can tell whether it was given.
  virtual CLI::App& Add(CLI::App& app) = 0;
  // Answers the exit status.
  virtual int Run(Console& console) = 0;
};

// In the order the help lists them.
std::unique_ptr<Command> MakeInfoCommand();
std::unique_ptr<Command> MakeConvertCommand();
std::unique_ptr<Command> MakeSynthCommand();
std::unique_ptr<Command> MakeScanCommand();
std::unique_ptr<Command> MakePlotCommand();
std::unique_ptr<Command> MakeServeCommand();

// --force and --sync, for the commands that store files.
void AddOutputFlags(CLI::App& command, varlo::output::Options& options);
// -r, for the commands that take directories.
void AddRecursiveFlag(CLI::App& command, bool& recursive);

// A usage problem that only the options together show: "varlo: COMMAND: problem" and where
// the usage is, on stderr. Answers the exit status of bad usage.
int UsageError(const std::string& command, const std::string& problem);

}  // namespace varlo::cli
