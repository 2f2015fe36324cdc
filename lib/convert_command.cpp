#include "lib/convert_command.hpp"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <thread>

#include "common/exit_status.hpp"
#include "common/record_naming.hpp"
#include "common/text_format.hpp"
#include "lib/byte_output.hpp"
#include "lib/convert_job.hpp"
#include "lib/inputs.hpp"
#include "lib/output_names.hpp"
#include "lib/work_pool.hpp"

namespace varlo::lib {
namespace {

namespace fs = std::filesystem;

// Threads for formatting or compressing, per job: the processors shared among the jobs.
int ThreadsPerJob(const ConvertOptions& options, std::size_t jobs) {
  if (options.threads > 0) return options.threads;
  const auto processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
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
  }
  return "failed";
}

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

std::vector<JobOutcome> ConvertFiles(const ConvertOptions& options, Reports& reports) {
  std::vector<JobOutcome> outcomes;
  if (const std::string problem = ConvertUsageProblem(options); !problem.empty()) {
    reports.Error(problem);
    return {{"", {}, JobStatus::kRefused, problem, {}, {}}};
  }
  const InputList inputs = ExpandInputs(options.inputs, false, Dash::kStandardInput);
  for (const std::string& error : inputs.errors) {
    reports.Error(error);
    const std::size_t colon = error.find(": ");
    outcomes.push_back(
        {error.substr(0, colon), {}, JobStatus::kRefused, error.substr(colon + 2), {}, {}});
  }

  const bool to_standard_output = options.output_directory == kStandardStream;
  std::string directory = options.output_directory;
  if (!to_standard_output) {
    std::error_code error;
    fs::create_directories(directory, error);
    if (error || !fs::is_directory(directory, error)) {
      const std::string reason = "cannot create the output directory: " + error.message();
      reports.Error(directory + ": " + reason);
      outcomes.push_back({directory, {}, JobStatus::kFailed, reason, {}, {}});
      return outcomes;
    }
    if (directory.back() != '/') directory += '/';
  }

  RunNames names;
  const char* extension = OutputExtension(options.format);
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
  settings.standard_output = options.standard_output;
  settings.threads = ThreadsPerJob(options, jobs.size());

  std::vector<JobOutcome> converted(jobs.size());
  reports.StartProgress(static_cast<std::int64_t>(jobs.size()), total_bytes);
  ParallelFor(jobs.size(), static_cast<unsigned>(std::max(options.jobs, 1)), [&](std::size_t i) {
    converted[i] = ConvertJob(jobs[i], options, settings, reports);
  });
  reports.StopProgress();
  for (JobOutcome& outcome : converted) outcomes.push_back(std::move(outcome));
  return outcomes;
}

int RunConvert(const ConvertOptions& options, Reports& reports, std::FILE* listing) {
  const std::vector<JobOutcome> outcomes = ConvertFiles(options, reports);
  bool failed = false;
  for (const JobOutcome& outcome : outcomes) {
    if (!outcome.ok()) {
      failed = true;
    } else if (outcome.output != kStandardStream) {
      std::fprintf(listing, "%s -> %s\n", text::EscapedName(outcome.input).c_str(),
                   text::EscapedName(outcome.output).c_str());
    }
  }
  return failed ? kExitFailed : kExitOk;
}

}  // namespace varlo::lib
