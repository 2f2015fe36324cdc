// The command lines of `varlo scan` and `varlo plot`: their options, help and checks, kept
// apart from main so that each command's wiring lives beside its own code.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

#include "console.hpp"
#include "library_names.hpp"
#include "plot_command.hpp"
#include "scan_command.hpp"

namespace varlo::cli {

struct CampaignArguments {
  ScanOptions scan;
  bool scan_json = false;
  bool scan_csv = false;
  std::string tolerance;  // seconds, as given
  PlotOptions plot;
  std::string channels;
  std::string from;
  std::string to;
  CLI::App* scan_command = nullptr;
  CLI::App* plot_command = nullptr;
};

void AddCampaignCommands(CLI::App& app, CampaignArguments& args);

// The exit status of the scan or plot command that was given, or nullopt for neither.
std::optional<int> RunCampaignCommand(CampaignArguments& args, Console& console);

}  // namespace varlo::cli
