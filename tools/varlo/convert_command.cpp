#include "convert_command.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>
#include <memory>
#include <thread>

#include "batch/batch.hpp"
#include "common/record_naming.hpp"
#include "inputs.hpp"
#include "output_host.hpp"

namespace varlo::cli {
namespace {

namespace fs = std::filesystem;

// The input inspected once, before anything else reads it: its size for the progress bar,
// the record's planned name, and why it cannot be converted, if it cannot.
ConvertJob MakeJob(const std::string& path) {
  ConvertJob job;
  job.path = path;
  const BatchPath batch = SplitBatchPath(path);
  job.directory = batch.directory;
  job.name = batch.name;
  const AgeFile file = AgeFile::Open(path);
  job.size = file.file_size().value_or(0);
  job.inspected = file.outcome();
  job.problem = InputProblem(path, file);
  if (job.problem.empty() && file.streaming()) {
    job.problem =
        "a pipe or device is read once, front to back, but the record's header "
        "needs the frame count before the frames; save it to a file first";
  }
  if (job.problem.empty()) job.base_name = naming::RecordBaseName(file.RecordHeader());
  return job;
}

class Workers {
 public:
  Workers(std::vector<ConvertJob>& jobs, const OutputSettings& settings, Console& console)
      : jobs_(jobs), settings_(settings), console_(console), outcomes_(jobs.size()) {}

  void Run(int count) {
    std::vector<std::thread> threads;
    for (int i = 1; i < count; ++i) threads.emplace_back([this] { Work(); });
    Work();
    for (std::thread& thread : threads) thread.join();
  }

  SharedNamer& namer() { return namer_; }
  const std::vector<JobOutcome>& outcomes() const { return outcomes_; }

 private:
  void Work() {
    auto importer = std::make_unique<plugin::BatchImporter>();
    OutputHost host(settings_, namer_, console_);
    for (std::size_t i = next_++; i < jobs_.size(); i = next_++) {
      try {
        outcomes_[i] = Convert(*importer, host, jobs_[i]);
      } catch (const std::exception& e) {
        outcomes_[i] = {true,
                        false,
                        {},
                        std::string("conversion failed: ") + e.what(),
                        convert::FileOutcome::kOpened};
        console_.AddFile(false);
        console_.Error(jobs_[i].path + ": " + outcomes_[i].error);
      }
    }
  }

  JobOutcome Convert(plugin::BatchImporter& importer, OutputHost& host, const ConvertJob& job) {
    console_.StartFile(job.path);
    if (!job.problem.empty()) {
      console_.AddFile(false);
      console_.AddBytes(job.size);
      console_.Error(job.path + ": " + job.problem);
      return {true, false, {}, job.problem, convert::FileOutcome::kOpened};
    }
    const char* names[] = {job.name.c_str()};
    plugin::BatchRequest request;
    request.directory = job.directory.c_str();
    request.file_count = 1;
    request.file_names = names;
    host.Begin(job);
    importer.Import(request, host);
    return host.TakeOutcome();
  }

  std::vector<ConvertJob>& jobs_;
  const OutputSettings& settings_;
  Console& console_;
  SharedNamer namer_;
  std::atomic<std::size_t> next_{0};
  std::vector<JobOutcome> outcomes_;
};

// The output directory made when missing; empty, or why it cannot be.
std::string MakeOutputDirectory(const std::string& directory) {
  std::error_code error;
  fs::create_directories(directory, error);
  if (error || !fs::is_directory(directory, error)) {
    return directory + ": cannot create the output directory: " + error.message();
  }
  return {};
}

OutputSettings SettingsFor(const ConvertOptions& options) {
  OutputSettings settings;
  settings.directory = options.output_directory;
  if (settings.directory.back() != '/') settings.directory += '/';
  settings.format = options.format;
  settings.wav_data_limit = options.wav_data_limit;
  settings.options = options.output;
  return settings;
}

// Converts the jobs, their record names given, with the run's progress on the console.
std::vector<JobOutcome> ConvertJobs(std::vector<ConvertJob>& jobs, const ConvertOptions& options,
                                    Console& console) {
  const OutputSettings settings = SettingsFor(options);
  std::int64_t total_bytes = 0;
  for (const ConvertJob& job : jobs) total_bytes += job.size;
  Workers workers(jobs, settings, console);
  // The names were given out before; a file that changed since takes a free one.
  for (const ConvertJob& job : jobs) {
    if (!job.record_name.empty()) workers.namer().Assign(job.record_name);
  }
  console.StartProgress(static_cast<std::int64_t>(jobs.size()), total_bytes);
  const auto count = std::clamp<std::size_t>(static_cast<std::size_t>(options.jobs), 1,
                                             std::max<std::size_t>(jobs.size(), 1));
  workers.Run(static_cast<int>(count));
  console.StopProgress();
  return workers.outcomes();
}

std::vector<ConvertJob> PlanJobs(const std::vector<std::string>& files) {
  std::vector<ConvertJob> jobs;
  naming::RecordNamer namer;
  for (const std::string& path : files) {
    jobs.push_back(MakeJob(path));
    if (!jobs.back().base_name.empty())
      jobs.back().record_name = namer.Assign(jobs.back().base_name);
  }
  return jobs;
}

}  // namespace

int RunConvert(const ConvertOptions& options, Console& console, std::FILE* listing) {
  const InputList inputs = ExpandInputs(options.inputs);
  bool failed = !inputs.errors.empty();
  for (const std::string& error : inputs.errors) console.Error(error);
  if (const std::string problem = MakeOutputDirectory(options.output_directory); !problem.empty()) {
    console.Error(problem);
    return 1;
  }
  std::vector<ConvertJob> jobs = PlanJobs(inputs.files);
  const std::vector<JobOutcome> outcomes = ConvertJobs(jobs, options, console);
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (outcomes[i].ok) {
      std::fprintf(listing, "%s -> %s\n", jobs[i].path.c_str(), outcomes[i].output.c_str());
    } else {
      failed = true;
    }
  }
  return failed ? 1 : 0;
}

std::vector<PlannedFile> PlanRecordNames(const std::vector<std::string>& files) {
  std::vector<PlannedFile> plan;
  for (const ConvertJob& job : PlanJobs(files)) plan.push_back({job.path, job.record_name});
  return plan;
}

std::vector<FileReport> ConvertPlanned(const std::vector<PlannedFile>& files,
                                       const ConvertOptions& options, Console& console) {
  std::vector<FileReport> reports;
  const std::string problem = MakeOutputDirectory(options.output_directory);
  std::vector<ConvertJob> jobs;
  for (const PlannedFile& file : files) {
    jobs.push_back(MakeJob(file.path));
    // A header that changed since the plan keeps the name it has now.
    if (!jobs.back().base_name.empty() && !file.record_name.empty()) {
      jobs.back().record_name = file.record_name;
    }
  }
  std::vector<JobOutcome> outcomes(jobs.size());
  if (problem.empty()) outcomes = ConvertJobs(jobs, options, console);
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    FileReport report{jobs[i].path, outcomes[i].output, outcomes[i].outcome, outcomes[i].error};
    if (convert::IsRefusal(jobs[i].inspected)) report.outcome = jobs[i].inspected;
    if (!problem.empty()) report.error = problem;
    reports.push_back(std::move(report));
  }
  return reports;
}

}  // namespace varlo::cli
