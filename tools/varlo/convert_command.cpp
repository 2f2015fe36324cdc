/*
 * Turns a list of inputs into converted files in stages: check the options, expand the inputs,
 * plan a job for each file, then convert the jobs on several threads. Planning runs on the calling
 * thread and in input order, before a worker starts, so output names do not depend on which thread
 * is faster. The workers share the jobs, settings and console by reference, and each stores the
 * outcomes of the jobs it took. RunConvert reduces the collected outcomes to a listing and an exit
 * status.
 */
#include "convert_command.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>
#include <memory>
#include <thread>

#include "byte_output.hpp"
#include "common/record_naming.hpp"
#include "common/text_format.hpp"
#include "convert_job.hpp"
#include "inputs.hpp"
#include "output_names.hpp"

namespace varlo::cli {
namespace {

namespace fs = std::filesystem;

// Threads for formatting or compressing, per job: the processors shared among the jobs.
int ThreadsPerJob(const ConvertOptions& options, std::size_t jobs) {
  // An explicit count wins and skips the limit of 8 below.
  if (options.threads > 0) return options.threads;
  const auto processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  // Jobs that can run at once: no more than there are files, and at least 1 so that the division
  // below holds with an empty list. On 16 processors, -j 4 with 10 files gives 16 / 4 = 4 threads
  // each; with a single file 16 / 1 is cut to 8.
  const int running = static_cast<int>(std::clamp<std::size_t>(
      std::min<std::size_t>(static_cast<std::size_t>(options.jobs), jobs), 1, 256));
  return std::clamp(processors / running, 1, 8);
}

// Shares the jobs out among threads without a lock: next_ hands each index to one worker, and
// outcomes_ has its full size from the start, so workers write to separate elements and nothing is
// reallocated. It keeps references, so the jobs and settings must outlive it and the job list must
// not change size.
class Workers {
 public:
  Workers(std::vector<PlannedJob>& jobs, const ConvertOptions& options,
          const WriterSettings& settings, Console& console)
      : jobs_(jobs),
        options_(options),
        settings_(settings),
        console_(console),
        outcomes_(jobs.size()) {}

  // The calling thread works too, so count workers need count - 1 new threads. Joining them all
  // makes outcomes() ready to read on return. next_ is not reset, so a second Run would find no
  // jobs.
  void Run(int count) {
    std::vector<std::thread> threads;
    for (int i = 1; i < count; ++i) threads.emplace_back([this] { Work(); });
    Work();
    for (std::thread& thread : threads) thread.join();
  }

  std::vector<JobOutcome>& outcomes() { return outcomes_; }

 private:
  void Work() {
    // A worker takes its next job as soon as it is done with one, so a long file holds up one
    // thread and not the rest.
    for (std::size_t i = next_++; i < jobs_.size(); i = next_++) {
      try {
        // An exception that left a thread's function would end the whole process, so it becomes
        // this job's failed outcome and the worker goes on to the next.
        outcomes_[i] = ConvertJob(jobs_[i], options_, settings_, console_);
      } catch (const std::exception& e) {
        outcomes_[i] = {jobs_[i].input,
                        {},
                        JobStatus::kFailed,
                        std::string("conversion failed: ") + e.what(),
                        {}};
        console_.AddFile(false);
        console_.Error(jobs_[i].input + ": " + outcomes_[i].reason);
      }
    }
  }

  std::vector<PlannedJob>& jobs_;
  const ConvertOptions& options_;
  const WriterSettings& settings_;
  Console& console_;
  std::atomic<std::size_t> next_{0};
  std::vector<JobOutcome> outcomes_;
};

}  // namespace

// Without a default case, compilers can warn when a new status lacks a name; the return after the
// switch covers a value outside the enumerators.
const char* JobStatusName(JobStatus status) {
  switch (status) {
    case JobStatus::kConverted:
      return "converted";
    case JobStatus::kRefused:
      return "refused";
    case JobStatus::kFailed:
      return "failed";
  }
  return "failed";
}

// Answers with the first problem found, or an empty string when the options fit together. A
// format-specific option is noticed by its differing from the default, so "--sample float" with
// csv passes.
std::string ConvertUsageProblem(const ConvertOptions& options) {
  if (std::string problem = StandardInputProblem(options.inputs); !problem.empty()) return problem;
  const bool to_standard_output = options.output_directory == kStandardStream;
  if (to_standard_output && options.inputs.size() != 1) {
    return "-o - writes one output to the standard output, so it takes exactly one input file";
  }
  if (to_standard_output && options.sidecar) {
    return "--sidecar writes a file beside the output, and the standard output has no place";
  }
  if (options.format != OutputFormat::kWav &&
      (options.normalize || options.wav_sample != WavSample::kFloat)) {
    return "--normalize and --sample are for --format wav";
  }
  if (options.format != OutputFormat::kCsv && options.csv_time != CsvTime::kRelative) {
    return "--time is for --format csv";
  }
  if (options.format != OutputFormat::kH5 && options.compress)
    return "--compress is for --format h5";
  return {};
}

std::vector<JobOutcome> ConvertFiles(const ConvertOptions& options, Console& console) {
  std::vector<JobOutcome> outcomes;
  if (const std::string problem = ConvertUsageProblem(options); !problem.empty()) {
    console.Error(problem);
    return {{"", {}, JobStatus::kRefused, problem, {}}};
  }
  // Errors of the expansion do not stop the run: each is printed and becomes a refused outcome
  // ahead of the files' own, and the remaining files are still converted. The split below needs
  // each message to have the form "name: reason".
  const InputList inputs = ExpandInputs(options.inputs, false, Dash::kStandardInput);
  for (const std::string& error : inputs.errors) {
    console.Error(error);
    const std::size_t colon = error.find(": ");
    outcomes.push_back(
        {error.substr(0, colon), {}, JobStatus::kRefused, error.substr(colon + 2), {}});
  }

  const bool to_standard_output = options.output_directory == kStandardStream;
  std::string directory = options.output_directory;
  if (!to_standard_output) {
    std::error_code error;
    fs::create_directories(directory, error);
    // A directory that already exists is no error for create_directories. On failure the run ends
    // before a file is planned, with one outcome for the directory.
    if (error || !fs::is_directory(directory, error)) {
      const std::string reason = "cannot create the output directory: " + error.message();
      console.Error(directory + ": " + reason);
      outcomes.push_back({directory, {}, JobStatus::kFailed, reason, {}});
      return outcomes;
    }
    // An empty name cannot reach back(), since is_directory has already turned it away.
    if (directory.back() != '/') directory += '/';
  }

  RunNames names;
  const char* extension = OutputExtension(options.format);
  // Chooses the output path during planning. It returns an empty string once output is set, or the
  // reason for a name clash, leaving output untouched. For input a.dat, "out/" + "a" + ".wav"
  // gives out/a.wav. It changes names, which has no lock here, so it must not be called from the
  // workers.
  auto claim = [&](const RecordingFacts& facts, std::string& output) {
    if (to_standard_output) {
      output = std::string(kStandardStream);
      return std::string();
    }
    std::string name;
    if (options.names == NameRule::kRecord) {
      name = names.AssignRecordName(naming::RecordBaseName(facts.record_header));
    } else {
      std::string holder;
      const std::optional<std::string> claimed = names.ClaimInputName(facts.source, holder);
      if (!claimed) {
        return NameClashReason(directory + InputBaseName(facts.source) + extension, holder);
      }
      name = *claimed;
    }
    output = directory + name + extension;
    return std::string();
  };

  std::vector<PlannedJob> jobs;
  std::int64_t total_bytes = 0;
  for (const std::string& input : inputs.files) {
    jobs.push_back(PlanJob(input, options, claim));
    total_bytes += jobs.back().size;
  }

  WriterSettings settings;
  settings.output = options.output;
  settings.wav_sample = options.wav_sample;
  settings.wav_data_limit = options.wav_data_limit;
  settings.csv_time = options.csv_time;
  settings.compress = options.compress;
  // Needs the number of planned jobs, so it comes after the planning loop.
  settings.threads = ThreadsPerJob(options, jobs.size());

  Workers workers(jobs, options, settings, console);
  console.StartProgress(static_cast<std::int64_t>(jobs.size()), total_bytes);
  // The inner max keeps the clamp's upper bound at 1 or more when there are no jobs. With -j 8 and
  // 3 files, 3 workers run.
  const auto count = std::clamp<std::size_t>(static_cast<std::size_t>(options.jobs), 1,
                                             std::max<std::size_t>(jobs.size(), 1));
  workers.Run(static_cast<int>(count));
  console.StopProgress();
  for (JobOutcome& outcome : workers.outcomes()) outcomes.push_back(std::move(outcome));
  return outcomes;
}

// Prints the listing after the whole batch, when the bar has stopped, and in the order of the
// outcomes. One outcome that is not ok makes the status 1, though the converted files are still
// listed.
int RunConvert(const ConvertOptions& options, Console& console, std::FILE* listing) {
  const std::vector<JobOutcome> outcomes = ConvertFiles(options, console);
  bool failed = false;
  for (const JobOutcome& outcome : outcomes) {
    if (!outcome.ok()) {
      failed = true;
    } else if (outcome.output != kStandardStream) {
      std::fprintf(listing, "%s -> %s\n", text::EscapedName(outcome.input).c_str(),
                   text::EscapedName(outcome.output).c_str());
    }
  }
  return failed ? 1 : 0;
}

}  // namespace varlo::cli
