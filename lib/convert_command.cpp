/*
 * Runs a conversion from its options to its outcomes. ConvertFiles checks the options, expands the
 * inputs and makes the output directory, then either hands over to ConvertByPeriod or goes through
 * its own stages: inspect the inputs in parallel, name the outputs one after another, judge the
 * jobs, convert them. A job's problem travels with it through these stages, so one bad input does
 * not end the run. RunConvert wraps this for a caller that wants a listing and an exit status.
 */
#include "lib/convert_command.hpp"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <thread>

#include "common/exit_status.hpp"
#include "common/record_naming.hpp"
#include "common/text_format.hpp"
#include "lib/byte_output.hpp"
#include "lib/campaign.hpp"
#include "lib/convert_choices.hpp"
#include "lib/convert_job.hpp"
#include "lib/inputs.hpp"
#include "lib/output_names.hpp"
#include "lib/period_job.hpp"
#include "lib/work_pool.hpp"

namespace varlo::lib {
namespace {

namespace fs = std::filesystem;

// Threads for formatting or compressing, per job: the processors shared among the jobs.
int ThreadsPerJob(const ConvertOptions& options, std::size_t jobs) {
  // A number the user gave is taken as it is, without the limits below.
  if (options.threads > 0) return options.threads;
  const auto processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  // As many jobs as can run at once, and at least 1, so the division below holds even with no
  // jobs. On 16 processors, 4 allowed at once and 10 to do give 4 threads each; a single job would
  // get 16 and is held to 8; on 2 processors, 4 at once come to 0 and get 1.
  const int running = static_cast<int>(std::clamp<std::size_t>(
      std::min<std::size_t>(static_cast<std::size_t>(options.jobs), jobs), 1, 256));
  return std::clamp(processors / running, 1, 8);
}

}  // namespace

const char* JobStatusName(JobStatus status) {
  switch (status) {
    case JobStatus::kConverted:
      return "converted";
    case JobStatus::kRefused:
      return "refused";
    case JobStatus::kFailed:
      return "failed";
    case JobStatus::kSkipped:
      return "skipped";
    case JobStatus::kStale:
      return "stale";
  }
  // Reached only by a value outside the enumeration. The switch has no default, so a compiler can
  // warn when a new status is left out.
  return "failed";
}

const char* PeriodName(Period period) {
  return NameOf(kPeriodChoices, period);
}

// Answers the first problem met, or an empty string when the options fit together. It looks at the
// options alone, so a bad combination is refused before any directory is made or input read.
std::string ConvertUsageProblem(const ConvertOptions& options) {
  if (std::string problem = StandardInputProblem(options.inputs); !problem.empty()) return problem;
  const bool to_standard_output = options.output_directory == kStandardStream;
  if (to_standard_output && options.inputs.size() != 1) {
    return "-o - writes one output to the standard output, so it takes exactly one input file";
  }
  if (to_standard_output && options.strict) {
    return "--strict takes back an output whose data changed, and the standard output cannot "
           "take back what it was given: write to a directory (-o DIR)";
  }
  if (to_standard_output && options.sidecar) {
    return "--sidecar writes a file beside the output, and the standard output has no place";
  }
  // These tests look at the value, not at whether the option was given: a float sample passes with
  // any format, int24 with WAV alone. Relative time below passes likewise.
  if (options.format != OutputFormat::kWav &&
      (options.normalize || options.wav_sample != WavSample::kFloat)) {
    return "--normalize and --sample are for --format wav";
  }
  if (options.format != OutputFormat::kCsv && options.csv_time != CsvTime::kRelative) {
    return "--time is for --format csv";
  }
  if (options.format != OutputFormat::kH5 && options.compress)
    return "--compress is for --format h5";
  const bool reads_standard_input = std::find(options.inputs.begin(), options.inputs.end(),
                                              kStandardInputName) != options.inputs.end();
  if (to_standard_output && (options.tree || options.skip_existing)) {
    return "--tree and --skip-existing are about files in an output directory, and -o - has "
           "none";
  }
  if (options.skip_existing && reads_standard_input) {
    return "--skip-existing judges an output by its input's size and time, and the standard "
           "input has neither";
  }
  if (options.skip_existing && !options.sidecar &&
      (options.format == OutputFormat::kRec || options.format == OutputFormat::kWav)) {
    return std::string("--skip-existing with --format ") + FormatName(options.format) +
           " needs --sidecar: the file's bytes name no input, so its sidecar says what it was "
           "made from";
  }
  // One output per file needs no further checks; what follows applies to days and hours.
  if (options.per == Period::kFile) {
    if (options.gaps) return "--gaps is for --per day and --per hour";
    return {};
  }
  const std::string per = std::string("--per ") + PeriodName(options.per);
  if (to_standard_output) return per + " may make many outputs, and -o - takes one";
  if (reads_standard_input) {
    return per +
           " reads every file's header before it converts any, and the standard input "
           "can be read once only";
  }
  if (options.selection.has_window()) {
    return per + " cuts the time itself; --from and --to are for --per file";
  }
  if (options.names == NameRule::kRecord) {
    return per + " names its outputs by identifier and period; --name is for --per file";
  }
  return {};
}

// The outcomes begin with the arguments that could not be expanded, followed by the jobs in the
// inputs' order, whichever finishes first.
std::vector<JobOutcome> ConvertFiles(const ConvertOptions& options, Reports& reports) {
  std::vector<JobOutcome> outcomes;
  if (const std::string problem = ConvertUsageProblem(options); !problem.empty()) {
    reports.Error(problem);
    // The problem belongs to no single file, so its one outcome has an empty input.
    return {{"", {}, JobStatus::kRefused, problem, {}, {}, {}, {}}};
  }
  // With --tree, each argument's files keep their folders below it.
  std::vector<InputFile> inputs;
  // Expanded one argument at a time, because FolderBelow must know which argument a file came
  // from.
  for (const std::string& argument : options.inputs) {
    const InputList list =
        ExpandInputs({argument}, options.recursive || options.tree, Dash::kStandardInput);
    for (const std::string& error : list.errors) {
      reports.Error(error);
      // Splits "path: why" at the first colon and space: "data/x: Permission denied" gives the
      // input "data/x" and the reason "Permission denied".
      const std::size_t colon = error.find(": ");
      outcomes.push_back({error.substr(0, colon),
                          {},
                          JobStatus::kRefused,
                          error.substr(colon + 2),
                          {},
                          {},
                          {},
                          {}});
    }
    for (const std::string& file : list.files) {
      inputs.push_back({file, options.tree ? FolderBelow(argument, file) : std::string()});
    }
  }

  const bool to_standard_output = options.output_directory == kStandardStream;
  std::string directory = options.output_directory;
  if (!to_standard_output) {
    // Without the directory no output could be stored, so the run ends here, before an input is
    // inspected.
    if (const std::string reason = MakeOutputDirectory(directory); !reason.empty()) {
      reports.Error(directory + ": " + reason);
      outcomes.push_back({directory, {}, JobStatus::kFailed, reason, {}, {}, {}, {}});
      return outcomes;
    }
    // Output paths are made by plain joining below, so the directory must end in a slash.
    if (directory.back() != '/') directory += '/';
  }
  if (options.per != Period::kFile) {
    ConvertByPeriod(inputs, directory, options, reports, outcomes);
    return outcomes;
  }

  std::vector<PlannedJob> jobs(inputs.size());
  // Each call fills its own element of `jobs`, which has its full size already.
  ParallelFor(inputs.size(), DefaultScanThreads(),
              [&](std::size_t i) { jobs[i] = InspectJob(inputs[i], options, directory); });
  // Naming runs on one thread in the inputs' order, since a name depends on those given before it;
  // in parallel, the names could differ from run to run.
  RunNames names;
  const char* extension = OutputExtension(options.format);
  std::int64_t total_bytes = 0;
  for (PlannedJob& job : jobs) {
    // Added before the test for a problem, because the progress counts refused jobs too.
    total_bytes += job.size;
    if (!job.problem.empty()) continue;
    if (to_standard_output) {
      job.output = std::string(kStandardStream);
      continue;
    }
    std::string name;
    if (options.names == NameRule::kRecord) {
      name = names.AssignRecordName(job.folder, job.record_base);
    } else {
      std::string holder;
      // An input's own name is not altered to make it fit. Without --tree, a/x.age and b/x.age
      // would both become x in the one directory, so the second is refused with a reason that
      // names the holder.
      const std::optional<std::string> claimed =
          names.ClaimInputName(job.input, job.folder, holder);
      if (!claimed) {
        job.problem =
            NameClashReason(directory + job.folder + InputBaseName(job.input) + extension, holder);
        continue;
      }
      name = *claimed;
    }
    job.output = directory + job.folder + name + extension;
  }
  // The HDF5 library serves one caller at a time: threads would only wait for each other.
  ParallelFor(jobs.size(), options.format == OutputFormat::kH5 ? 1 : DefaultScanThreads(),
              [&](std::size_t i) { JudgeJob(jobs[i], options); });

  const WriterSettings settings = SettingsFor(options, jobs.size());
  std::vector<JobOutcome> converted(jobs.size());
  reports.StartProgress(static_cast<std::int64_t>(jobs.size()), total_bytes);
  ParallelFor(jobs.size(), static_cast<unsigned>(std::max(options.jobs, 1)), [&](std::size_t i) {
    // Called for jobs with a problem as well, so each input ends with an outcome.
    converted[i] = ConvertJob(jobs[i], options, settings, reports);
  });
  reports.StopProgress();
  for (JobOutcome& outcome : converted) outcomes.push_back(std::move(outcome));
  return outcomes;
}

// Made once and shared by the jobs of a run. The number of jobs matters only for the threads,
// which are divided among those running at once.
WriterSettings SettingsFor(const ConvertOptions& options, std::size_t jobs) {
  WriterSettings settings;
  settings.output = options.output;
  settings.wav_sample = options.wav_sample;
  settings.wav_data_limit = options.wav_data_limit;
  settings.csv_time = options.csv_time;
  settings.compress = options.compress;
  settings.standard_output = options.standard_output;
  settings.threads = ThreadsPerJob(options, jobs);
  return settings;
}

int RunConvert(const ConvertOptions& options, Reports& reports, std::FILE* listing) {
  const std::vector<JobOutcome> outcomes = ConvertFiles(options, reports);
  bool failed = false;
  for (const JobOutcome& outcome : outcomes) {
    // Taken before the line that passes outcomes over, so a failure counts although it is not
    // listed.
    failed = failed || outcome.failed();
    if (!outcome.ok() || outcome.output == kStandardStream) continue;
    const std::string output = text::EscapedName(outcome.output);
    if (outcome.inputs.empty()) {
      std::fprintf(listing, "%s -> %s\n", text::EscapedName(outcome.input).c_str(), output.c_str());
    }
    // An output made from several inputs gets a line for each: three files joined into one day
    // print three lines with the same name on the right.
    for (const std::string& input : outcome.inputs) {
      std::fprintf(listing, "%s -> %s\n", text::EscapedName(input).c_str(), output.c_str());
    }
  }
  return failed ? kExitFailed : kExitOk;
}

}  // namespace varlo::lib
