// `varlo convert`: every input read through the AGE reader, the selected channels and
// frames handed to the writer of the output format, and each output stored whole or not at
// all. Several files convert at once with -j; within one file, reading and writing overlap.
//
// ConvertFiles is the converter's entry point for every caller (the command line, the
// Python module): the options in, one outcome per input out, in input order.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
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

struct ConvertOptions {
  std::vector<std::string> inputs;  // files, directories, or "-" for the standard input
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
  std::uint64_t wav_data_limit = kWavDataLimit;
  // Threads that format CSV rows or compress HDF5 chunks, for each job; 0: the processors
  // shared among the jobs.
  int threads = 0;
  output::Options output;  // --force, --sync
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
};

const char* JobStatusName(JobStatus status);  // "converted", "refused", "failed"

struct JobOutcome {
  std::string input;   // as given (a file from a directory as found in it)
  std::string output;  // the stored file ("-" for the standard output); empty unless converted
  JobStatus status = JobStatus::kFailed;
  std::string reason;   // why not, unless converted
  std::string sidecar;  // the stored sidecar, with --sidecar
  // The reader's refusal, when that is why the input was refused; ok() for any other reason.
  InputStatus refusal;

  bool ok() const { return status == JobStatus::kConverted; }
};

// Converts every input; reports each failure to `reports` as it happens. A problem of
// an argument rather than of a file (a directory without AGE files, an output directory
// that cannot be made) comes back as an outcome whose input is that argument.
std::vector<JobOutcome> ConvertFiles(const ConvertOptions& options, Reports& reports);

// The command: ConvertFiles, then "<input> -> <output>" per stored file to `listing`, in
// input order (nothing when the output is the standard output). Answers 0 when every file
// was converted, otherwise 1.
int RunConvert(const ConvertOptions& options, Reports& reports, std::FILE* listing);

// Why options cannot work together, for a usage error; empty when they can.
std::string ConvertUsageProblem(const ConvertOptions& options);

}  // namespace varlo::lib
