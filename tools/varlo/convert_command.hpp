// `varlo convert`: the plug-in's own batch and per-file conversion with a host of the
// tool's own that stores every record as a file. With several jobs, each worker converts
// with its own batch state.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "console.hpp"
#include "record_writers.hpp"

namespace varlo::cli {

struct ConvertOptions {
  std::vector<std::string> inputs;  // files and directories
  std::string output_directory;
  OutputFormat format = OutputFormat::kRec;
  int jobs = 1;
  std::uint64_t wav_data_limit = kWavDataLimit;
  output::Options output;  // --force, --sync
};

// Converts every input; writes "<input> -> <output>" per stored record to `listing`, in
// the order of the inputs, and one error line per file that failed to the console.
// Answers 0 when every file was converted, otherwise 1.
int RunConvert(const ConvertOptions& options, Console& console, std::FILE* listing);

}  // namespace varlo::cli
