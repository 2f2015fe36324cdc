// `varlo convert`: the plug-in's own batch and per-file conversion with a host of the
// tool's own that stores every record as a file. With several jobs, each worker converts
// with its own batch state.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "console.hpp"
#include "convert/age_file.hpp"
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

// A run in parts, for callers that spread its files over processes or machines: the names
// are planned once for the whole run, then any part converts any of the files under its
// planned name and stores exactly what one run stores.
struct PlannedFile {
  std::string path;
  // Given out in input order: later files of the same base name get -2, -3 and so on.
  // Empty for a file whose header cannot be read.
  std::string record_name;
};

// The plan for the files (ExpandInputs' files, in order).
std::vector<PlannedFile> PlanRecordNames(const std::vector<std::string>& files);

// What became of one file.
struct FileReport {
  std::string input;
  std::string output;  // the stored file; empty when nothing was stored
  // The reader's refusal; otherwise the batch's outcome, kConverted when every frame
  // arrived (the output may still have failed), kOpened when the file was never batched.
  convert::FileOutcome outcome = convert::FileOutcome::kCannotOpen;
  std::string error;  // why nothing was stored; empty when the file was
};

// Converts planned files into options.output_directory (made when missing) on
// options.jobs threads; one report per file, in order. options.inputs is not used.
std::vector<FileReport> ConvertPlanned(const std::vector<PlannedFile>& files,
                                       const ConvertOptions& options, Console& console);

}  // namespace varlo::cli
