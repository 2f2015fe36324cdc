/*
 * Binds shared flags to fields the caller owns, which must outlive the parse, and words the usage
 * errors found after it.
 */
#include "command.hpp"

#include <cstdio>

#include "common/exit_status.hpp"
#include "lib/inputs.hpp"

namespace varlo::cli {

void AddOutputFlags(CLI::App& command, varlo::output::Options& options) {
  command.add_flag("--force", options.force, "Replace files that exist already");
  command.add_flag("--sync", options.sync,
                   "Write every file and its directory through to the disk before success");
}

void AddRecursiveFlag(CLI::App& command, bool& recursive) {
  // CLI11 splits the names at the comma: the short one comes from lib::kRecursiveOption, the long
  // one is fixed here.
  command.add_flag(std::string(lib::kRecursiveOption) + ",--recursive", recursive,
                   "Take in the AGE files of every subdirectory too (links to directories are "
                   "not followed)");
}

int UsageError(const std::string& command, const std::string& problem) {
  std::fprintf(stderr, "varlo: %s: %s\nRun 'varlo %s --help' for more information.\n",
               command.c_str(), problem.c_str(), command.c_str());
  return kExitUsage;
}

}  // namespace varlo::cli
