// `varlo scan`: the inventory of a campaign, a line per file and the coverage of each
// identifier, from the headers and sizes alone.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "console.hpp"
#include "lib/time_model.hpp"
#include "library_names.hpp"

namespace varlo::cli {

enum class ScanFormat { kText, kJson, kCsv };

struct ScanOptions {
  std::vector<std::string> inputs;
  bool recursive = false;
  ScanFormat format = ScanFormat::kText;
  std::optional<Nanos> tolerance;  // nullopt: one sample interval
  std::string plot;                // a timeline picture to write (.png, .svg or .pdf), or empty
  bool force = false;              // the picture may replace an existing file
};

// Prints the report on stdout; answers the exit status: 0 when every file was accepted,
// 1 when one was refused, a directory gave no file, or the picture could not be stored
// whole.
int RunScan(const ScanOptions& options, Console& console);

// `varlo info --brief`: the scan's line for each file, nothing else. Same exit status.
int RunBriefInfo(const std::vector<std::string>& inputs, bool recursive, Console& console);

}  // namespace varlo::cli
