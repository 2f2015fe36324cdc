// `varlo convert`: every input read through the AGE reader, the selected channels and
// frames handed to the writer of the output format, and each output stored whole or not at
// all. Several files convert at once with -j; within one file, reading and writing overlap.
//
// ConvertFiles is the converter's entry point for every caller (the command line, the
// Python module): the options in, one outcome per input out, in input order (with
// Period::kDay or kHour, one per refused input, then one per output). Every output says
// what it was made from (made_from.hpp), so that a later run can skip what is up to date.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/inputs.hpp"
#include "lib/record_writers.hpp"
#include "lib/reports.hpp"
#include "lib/selection.hpp"

namespace varlo::lib {

// How outputs are named.
enum class NameRule {
  kInput,   // the input's name with the format's extension: a.dat becomes a.wav
  kRecord,  // the host's rule: the identifier and the start time, 1001_20240501T120000Z.wav
};

// How outputs are cut from the inputs.
enum class Period {
  kFile,  // one output per input
  kDay,   // one output per identifier and UTC day, from its consecutive files
  kHour,  // one output per identifier and UTC hour
};

// What a period's output does where no file holds frames.
enum class GapRule {
  kFill,   // the gap's frames are NaN (0 in WAV's integer samples)
  kSplit,  // a new output starts after the gap
};

// "file", "day", "hour".
const char* PeriodName(Period period);

struct ConvertOptions {
  std::vector<std::string> inputs;  // files, directories, or "-" for the standard input
  bool recursive = false;           // the files of the directories' subdirectories too
  std::string output_directory;     // "-": the one output goes to the standard output
  // Where relative inputs are read from, when not from the working directory: the caller's,
  // for a converter that runs in another process (the Python module's). Each input is still
  // named as given, in the outputs as in the outcomes.
  std::string input_directory;
  OutputFormat format = OutputFormat::kRec;
  NameRule names = NameRule::kInput;
  SelectionSpec selection;
  int jobs = 1;
  bool sidecar = false;    // <output>.json with what `info --json` says, and the selection
  bool normalize = false;  // WAV: the peak just below full scale
  WavSample wav_sample = WavSample::kFloat;
  CsvTime csv_time = CsvTime::kRelative;
  bool compress = false;  // HDF5
  // A file whose data would be stored otherwise than the input holds it (a rounded rate,
  // clipped samples, a normalisation factor) fails, and keeps no output.
  bool strict = false;
  std::uint64_t wav_data_limit = kWavDataLimit;
  // Threads that format CSV rows or compress HDF5 chunks, for each job; 0: the processors
  // shared among the jobs.
  int threads = 0;
  output::Options output;  // --force, --sync
  // Each output in the folder its input has below the argument it came from (a directory's
  // subdirectories walked, links to directories not followed), under output_directory.
  bool tree = false;
  // An input whose output exists and was made from it as it is now, with these options, is
  // skipped; an output made otherwise is stale: left alone, or made again with --force.
  bool skip_existing = false;
  Period per = Period::kFile;
  std::optional<GapRule> gaps;  // with Period::kDay and kHour; nullopt: kFill
  // Where the one output goes for output_directory "-": empty for the standard output, or a
  // receiver of its bytes in order, which takes HDF5 too (made whole in memory first).
  ByteSink standard_output;
  // Makes each output's writer; empty: the format's own (MakeRecordWriter). For a caller
  // that stores the frames its own way, such as a test that makes a writer fail.
  std::function<std::unique_ptr<RecordWriter>(OutputFormat, const WriterSettings&)> make_writer;
};

enum class JobStatus {
  kConverted,  // stored
  kRefused,    // not converted: the reader refused the input, or the selection or the name
               // does not fit it
  kFailed,     // a read or a write failed on the way
  kSkipped,    // --skip-existing: its output is up to date
  kStale,      // --skip-existing: its output was made otherwise, and is left alone
};

// "converted", "refused", "failed", "skipped", "stale"
const char* JobStatusName(JobStatus status);

struct JobOutcome {
  std::string input;   // as given (a file from a directory as found in it); with
                       // Period::kDay or kHour, the first the output is made from
  std::string output;  // the stored file ("-" for the standard output); empty unless
                       // converted, skipped or stale
  JobStatus status = JobStatus::kFailed;
  std::string reason;   // why not, unless converted
  std::string sidecar;  // the stored sidecar, with --sidecar
  // The reader's refusal, when that is why the input was refused; ok() for any other reason.
  InputStatus refusal;
  // How the stored data differ from the input's, as reported (data_changes.hpp).
  std::vector<std::string> changes;
  // With Period::kDay or kHour: every input the output is made from, in time order.
  std::vector<std::string> inputs;

  bool ok() const { return status == JobStatus::kConverted; }
  bool failed() const { return status == JobStatus::kRefused || status == JobStatus::kFailed; }
};

// Converts every input; reports each failure and each change to the data to `reports` as it
// happens. A problem of an argument rather than of a file (a directory without AGE files, an
// output directory that cannot be made) comes back as an outcome whose input is that
// argument.
std::vector<JobOutcome> ConvertFiles(const ConvertOptions& options, Reports& reports);

// The command: ConvertFiles, then "<input> -> <output>" per stored file to `listing`, in
// input order (nothing when the output is the standard output); an output made from several
// inputs has a line for each. Answers 0 when no file failed or was refused (a skipped or a
// stale output is no failure), otherwise 1.
int RunConvert(const ConvertOptions& options, Reports& reports, std::FILE* listing);

// Why options cannot work together, for a usage error; empty when they can.
std::string ConvertUsageProblem(const ConvertOptions& options);

}  // namespace varlo::lib
