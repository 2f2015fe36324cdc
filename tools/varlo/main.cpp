// varlo: looks into AGE files, converts them with the plug-in's own batch and per-file
// conversion, and writes synthetic ones.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "command.hpp"
#include "common/exit_status.hpp"
#include "common/safe_output.hpp"
#include "console.hpp"

namespace {

using varlo::kExitFailed;
using varlo::kExitOk;
using varlo::kExitUsage;
using varlo::cli::Command;
using varlo::cli::Console;

int Run(int argc, char** argv) {
  CLI::App app("varlo: inspect, survey, plot, browse, convert and synthesize AGE files", "varlo");
  app.set_version_flag("--version", std::string("varlo ") + VARLO_VERSION);
  // At most one command; its absence is reported after parsing, so that an unknown option
  // is named as such rather than as a missing command.
  app.require_subcommand(0, 1);
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return std::string("varlo: ") + e.what() + "\nRun 'varlo --help' for more information.\n";
  });

  const std::unique_ptr<Command> commands[] = {
      varlo::cli::MakeInfoCommand(),  varlo::cli::MakeConvertCommand(),
      varlo::cli::MakeSynthCommand(), varlo::cli::MakeScanCommand(),
      varlo::cli::MakePlotCommand(),  varlo::cli::MakeServeCommand()};
  std::vector<std::pair<const CLI::App*, Command*>> added;
  for (const std::unique_ptr<Command>& command : commands) {
    added.emplace_back(&command->Add(app), command.get());
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? kExitOk : kExitUsage;
  }
  Console console;
  try {
    for (const auto& [subcommand, command] : added) {
      if (subcommand->parsed()) return command->Run(console);
    }
  } catch (const std::exception& e) {
    console.Error(std::string("stopped: ") + e.what());
    return kExitFailed;
  }
  std::fputs(
      "varlo: a command is required: info, scan, plot, serve, convert or synth\n"
      "Run 'varlo --help' for more information.\n",
      stderr);
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  const int status = Run(argc, argv);
  // What went to a full disk or a closed pipe did not reach the user: say so.
  if (const std::string problem = varlo::output::FinishStandardOutput(); !problem.empty()) {
    std::fprintf(stderr, "varlo: %s\n", problem.c_str());
    return status == kExitOk ? kExitFailed : status;
  }
  return status;
}
