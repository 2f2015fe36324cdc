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
#include "lib/made_from.hpp"
#include "lib/reports.hpp"

namespace varlo::lib {

// An input of the run, and with --tree the folder of its output below the output directory.
struct InputFile {
  std::string path;    // as given; a directory's file as found in it
  std::string folder;  // "" or "st1011/" (see FolderBelow)
};

struct PlannedJob {
  std::string input;        // as given; "-" for the standard input
  std::string open_path;    // what the reader opens (ReaderPath): "/dev/stdin" for "-"
  std::int64_t size = 0;    // for the progress bar
  std::string problem;      // why the input is refused, found while planning; empty if none
  InputStatus refusal;      // the reader's refusal, when that is the problem
  std::string output;       // the final path, or "-"
  std::string made_from;    // what the output is made from (made_from.hpp's text)
  ExistingOutput existing;  // with --skip-existing: what is under the output's name
  // The standard input is read once: the reader that planned it converts it.
  std::optional<AgeFile> stream;
};

// Inspects the input, resolves the selection, names its output and, with --skip-existing,
// judges what stands under that name; `claim` gives the name by the run's rule (in the
// input's folder) and answers why not, when not.
PlannedJob PlanJob(const InputFile& input, const ConvertOptions& options,
                   const std::function<std::string(const RecordingFacts&, const std::string& folder,
                                                   std::string& output)>& claim);

// An input left as it was, by what --skip-existing found under its output's name: skipped,
// or reported as stale. nullopt when it is to be converted (nothing there, or --force).
std::optional<JobOutcome> LeaveAlone(const std::string& input, const std::string& output,
                                     const ExistingOutput& existing, const ConvertOptions& options,
                                     Reports& reports);

// Makes the folder an output goes to, with --tree; why not, when it cannot.
std::string MakeOutputFolder(const std::string& output, const ConvertOptions& options);

// --normalize: the largest finite magnitude among `values` and `peak`, and the factor that
// brings a peak just below full scale (silence keeps the factor 1).
float PeakOf(const float* values, std::size_t count, float peak);
double NormalizingScale(float peak);

// The writers' settings for a run of `jobs` outputs.
WriterSettings SettingsFor(const ConvertOptions& options, std::size_t jobs);

JobOutcome ConvertJob(PlannedJob& job, const ConvertOptions& options,
                      const WriterSettings& settings, Reports& reports);

}  // namespace varlo::lib
