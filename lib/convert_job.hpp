// One input of `varlo convert`, from the plan made before any conversion starts (its
// output's name, or why it is refused) to its stored output.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "convert/age_file.hpp"
#include "lib/convert_command.hpp"
#include "lib/inputs.hpp"
#include "lib/reports.hpp"

namespace varlo::lib {

struct PlannedJob {
  std::string input;      // as given; "-" for the standard input
  std::string open_path;  // what the reader opens (ReaderPath): "/dev/stdin" for "-"
  std::int64_t size = 0;  // for the progress bar
  std::string problem;    // why the input is refused, found while planning; empty if none
  InputStatus refusal;    // the reader's refusal, when that is the problem
  std::string output;     // the final path, or "-"
  // The standard input is read once: the reader that planned it converts it.
  std::optional<AgeFile> stream;
};

// Inspects the input, resolves the selection and names its output; `claim` gives the name
// by the run's rule and answers why not, when not.
PlannedJob PlanJob(
    const std::string& input, const ConvertOptions& options,
    const std::function<std::string(const RecordingFacts&, std::string& output)>& claim);

JobOutcome ConvertJob(PlannedJob& job, const ConvertOptions& options,
                      const WriterSettings& settings, Reports& reports);

}  // namespace varlo::lib
