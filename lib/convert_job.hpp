// One input of `varlo convert`, from the plan made before any conversion starts (its
// output's name, or why it is refused) to its stored output.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <new>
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
  std::string input;         // as given; "-" for the standard input
  std::string open_path;     // what the reader opens (ReaderPath): "/dev/stdin" for "-"
  std::int64_t size = 0;     // for the progress bar
  std::string problem;       // why the input is refused, found while planning; empty if none
  InputStatus refusal;       // the reader's refusal, when that is the problem
  std::string output;        // the final path, or "-"
  std::string folder;        // of its output, below the output directory
  std::string record_base;   // the record rule's name for it, "1001_20240501T120000Z"
  MadeFrom made_from_facts;  // what the output is made from
  std::string made_from;     // the same as text (made_from.hpp)
  ExistingOutput existing;   // with --skip-existing: what is under the output's name
  bool judged = false;       // `existing` holds already
  // The standard input is read once: the reader that planned it converts it. Held aside, as
  // a reader is some kilobytes and a run plans a job per input before it converts any.
  std::unique_ptr<AgeFile> stream;
};

// Runs `convert`; an exception on the way (a writer's, or the memory running out) becomes the
// outcome `failed` makes of its words, so that it fails this output alone and leaves nothing
// of it behind.
template <typename Convert, typename Failed>
JobOutcome FailingOnException(const Convert& convert, const Failed& failed) {
  try {
    return convert();
  } catch (const std::bad_alloc&) {
    return failed("conversion failed: out of memory");
  } catch (const std::exception& e) {
    return failed(std::string("conversion failed: ") + e.what());
  }
}

// Planning takes three steps, so that a run of many files reads their headers and judges
// their outputs a few at once, as scan reads headers, while names are given in input order:
// InspectJob looks at the input and resolves the selection; the caller names the output
// (by the run's rule, in the input's folder), or says why not in `problem`; JudgeJob, with
// --skip-existing, judges what stands under that name.
// `directory`: the output directory with its trailing '/'.
PlannedJob InspectJob(const InputFile& input, const ConvertOptions& options,
                      const std::string& directory);
void JudgeJob(PlannedJob& job, const ConvertOptions& options);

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
