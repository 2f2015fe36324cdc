#include "lib/period_job.hpp"

#include <algorithm>
#include <exception>
#include <limits>
#include <new>
#include <utility>

#include "lib/campaign.hpp"
#include "lib/frame_pump.hpp"
#include "lib/header_info.hpp"
#include "lib/made_from.hpp"
#include "lib/output_names.hpp"
#include "lib/period_plan.hpp"
#include "lib/record_writers.hpp"
#include "lib/sidecar.hpp"
#include "lib/work_pool.hpp"

namespace varlo::lib {
namespace {

// The bytes an input holds per value, for the progress bar: a 32-bit word either way.
constexpr std::int64_t kInputValueBytes = 4;

struct PlannedOutput {
  PeriodOutput plan;
  std::string output;
  std::string made_from;
  ExistingOutput existing;
  std::int64_t bytes = 0;  // of the inputs, for the progress bar
};

class PeriodConversion {
 public:
  PeriodConversion(const PlannedOutput& job, const std::vector<ScanEntry>& entries,
                   const ConvertOptions& options, WriterSettings settings, Reports& reports)
      : job_(job),
        plan_(job.plan),
        entries_(entries),
        options_(options),
        settings_(std::move(settings)),
        reports_(reports) {}

  JobOutcome Run() {
    return FailingOnException([this] { return Convert(); },
                              [this](const std::string& why) { return Failed(why); });
  }

 private:
  JobOutcome Convert() {
    const std::string& first = entries_[plan_.inputs.front()].path;
    reports_.StartFile(first);
    if (!plan_.problem.empty()) return Failed("not made: " + plan_.problem, JobStatus::kRefused);
    if (std::optional<JobOutcome> left =
            LeaveAlone(first, job_.output, job_.existing, options_, reports_)) {
      reports_.AddBytes(job_.bytes);
      left->inputs = InputPaths();
      return std::move(*left);
    }
    if (std::string problem = MakeOutputFolder(job_.output, options_); !problem.empty())
      return Failed(problem);

    // The facts are the first input's, for the output's own frames.
    AgeFile file = AgeFile::Open(ReaderPath(first, options_.input_directory));
    if (!Unchanged(file, entries_[plan_.inputs.front()])) return Failed();
    Selection selection;
    if (std::string problem = ResolveSelection(options_.selection, file, selection);
        !problem.empty())
      return Failed(first + ": " + problem, JobStatus::kRefused);
    channels_ = selection.channels;
    RecordingFacts facts = GatherFacts(file, selection, first, options_.selection.any());
    facts.recording_start = plan_.start;
    facts.start = plan_.start;
    facts.first_frame = 0;
    facts.frames = plan_.frames;
    facts.record_header = SelectionRecordHeader(file, channels_, plan_.start, plan_.frames);
    facts.made_from = job_.made_from;

    if (options_.normalize && options_.format == OutputFormat::kWav) {
      float peak = 0;
      const bool read = Pump(
          std::max<std::int64_t>(
              1, (std::int64_t{1} << 18) / static_cast<std::int64_t>(channels_.size())),
          [&](const float* block, std::int64_t frames) {
            peak = PeakOf(block, static_cast<std::size_t>(frames) * channels_.size(), peak);
            return true;
          },
          false);
      if (!read) return Failed();
      settings_.scale = NormalizingScale(peak);
    }
    auto writer = options_.make_writer ? options_.make_writer(options_.format, settings_)
                                       : MakeRecordWriter(options_.format, settings_);
    output::SafeFile sidecar;
    if (options_.sidecar && !sidecar.Create(SidecarPath(job_.output), options_.output)) {
      return Failed("cannot write " + SidecarPath(job_.output) + ": " + sidecar.error());
    }
    if (!writer->Open(job_.output, facts)) return Failed(WriteError(*writer));
    const bool pumped = Pump(
        writer->BlockFrames(facts.channel_count()),
        [&](const float* block, std::int64_t frames) { return writer->Write(block, frames); },
        true);
    if (!pumped) return Failed(!writer->error().empty() ? WriteError(*writer) : failure_);
    if (!writer->Finish(plan_.frames)) return Failed(WriteError(*writer));
    JobOutcome outcome;
    if (options_.sidecar) {
      const std::string text = SidecarJson(DescribeFile(first, file), facts, plan_.frames,
                                           job_.output, options_.format, settings_)
                                   .dump(2, ' ', false, nlohmann::json::error_handler_t::replace) +
                               "\n";
      if (!sidecar.Write(text.data(), text.size()) || !sidecar.Commit()) {
        return Failed("stored, but cannot write " + SidecarPath(job_.output) + ": " +
                      sidecar.error());
      }
      outcome.sidecar = SidecarPath(job_.output);
    }
    reports_.AddBytes(std::max<std::int64_t>(0, job_.bytes - counted_));
    reports_.AddFile(true);
    outcome.input = first;
    outcome.output = job_.output;
    outcome.status = JobStatus::kConverted;
    outcome.inputs = InputPaths();
    return outcome;
  }

  // Whether the file the reader holds is still the one whose header planned the output.
  bool Unchanged(const AgeFile& file, const ScanEntry& entry) {
    const InputStatus status =
        InputStatusOf(ReaderPath(entry.path, options_.input_directory), file);
    if (!status.ok()) {
      failure_ = entry.path + ": " + status.message;
      return false;
    }
    if (FramePeriod(file.interval_code()) != entry.interval ||
        file.channel_count() != entry.channels || file.frames() != entry.frames) {
      failure_ = entry.path + " changed since its header was read; convert it again";
      return false;
    }
    return true;
  }

  // The output's frames, run after run, to `take` in blocks of `block_frames` (a writer
  // may take nothing shorter before its last): each input's through the reader, each gap as
  // NaN, which a WAV file of integers stores as 0.
  bool Pump(std::int64_t block_frames, const std::function<bool(const float*, std::int64_t)>& take,
            bool count) {
    const std::size_t width = channels_.size();
    std::vector<float> held;  // frames that wait for a whole block
    held.reserve(static_cast<std::size_t>(block_frames) * width);
    const auto held_frames = [&] { return static_cast<std::int64_t>(held.size() / width); };
    auto feed = [&](const float* values, std::int64_t frames) {
      while (frames > 0) {
        if (held.empty() && frames >= block_frames) {
          if (!take(values, block_frames)) return false;
        } else {
          const std::int64_t part = std::min(frames, block_frames - held_frames());
          held.insert(held.end(), values, values + static_cast<std::size_t>(part) * width);
          if (held_frames() == block_frames) {
            if (!take(held.data(), block_frames)) return false;
            held.clear();
          }
          values += static_cast<std::size_t>(part) * width;
          frames -= part;
          continue;
        }
        values += static_cast<std::size_t>(block_frames) * width;
        frames -= block_frames;
      }
      return true;
    };
    if (!PumpRuns(block_frames, feed, count)) return false;
    return held.empty() || take(held.data(), held_frames());
  }

  bool PumpRuns(std::int64_t block_frames,
                const std::function<bool(const float*, std::int64_t)>& take, bool count) {
    const std::size_t width = channels_.size();
    std::vector<float> gap;
    for (const OutputRun& run : plan_.runs) {
      if (!run.entry) {
        gap.assign(static_cast<std::size_t>(std::min(block_frames, run.frames)) * width,
                   std::numeric_limits<float>::quiet_NaN());
        for (std::int64_t left = run.frames; left > 0;) {
          const std::int64_t frames = std::min(left, block_frames);
          if (!take(gap.data(), frames)) return false;
          left -= frames;
        }
        continue;
      }
      const ScanEntry& entry = entries_[*run.entry];
      AgeFile file = AgeFile::Open(ReaderPath(entry.path, options_.input_directory));
      if (!Unchanged(file, entry)) return false;
      // The reader's buffers are no larger than the run: a campaign of short files reads
      // each into a buffer of its own size.
      const PumpRequest request{channels_, run.frame, run.frame + run.frames,
                                std::min(block_frames, run.frames)};
      const PumpResult pumped = PumpFrames(file, request, take, [&](std::int64_t bytes) {
        if (count) {
          counted_ += bytes;
          reports_.AddBytes(bytes);
        }
      });
      if (!pumped.ok()) {
        failure_ = entry.path + ": " + pumped.error;
        return false;
      }
    }
    return true;
  }

  std::vector<std::string> InputPaths() const {
    std::vector<std::string> paths;
    for (const std::size_t input : plan_.inputs) paths.push_back(entries_[input].path);
    return paths;
  }

  // The output is named at the start of the line already.
  static std::string WriteError(const RecordWriter& writer) { return writer.error(); }

  // The output is the subject of its line: what failed is the day or hour it stands for.
  JobOutcome Failed(const std::string& reason = {}, JobStatus status = JobStatus::kFailed) {
    const std::string why = reason.empty() ? failure_ : reason;
    reports_.AddBytes(std::max<std::int64_t>(0, job_.bytes - counted_));
    reports_.AddFile(false);
    reports_.Error(job_.output + ": " + why);
    JobOutcome outcome;
    outcome.input = entries_[plan_.inputs.front()].path;
    outcome.status = status;
    outcome.reason = why;
    outcome.inputs = InputPaths();
    return outcome;
  }

  const PlannedOutput& job_;
  const PeriodOutput& plan_;
  const std::vector<ScanEntry>& entries_;
  const ConvertOptions& options_;
  WriterSettings settings_;
  Reports& reports_;
  std::vector<int> channels_;
  std::int64_t counted_ = 0;
  std::string failure_;
};

}  // namespace

void ConvertByPeriod(const std::vector<InputFile>& inputs, const std::string& directory,
                     const ConvertOptions& options, Reports& reports,
                     std::vector<JobOutcome>& outcomes) {
  // Every header first, a few at once, as scan reads them.
  std::vector<ScanEntry> entries(inputs.size());
  std::vector<std::optional<InputStamp>> stamps(inputs.size());
  std::vector<InputStatus> statuses(inputs.size());
  ParallelFor(inputs.size(), DefaultScanThreads(), [&](std::size_t i) {
    const std::string open_path = ReaderPath(inputs[i].path, options.input_directory);
    stamps[i] = StampOf(inputs[i].path, open_path);
    const AgeFile file = AgeFile::Open(open_path);
    statuses[i] = InputStatusOf(open_path, file);
    entries[i] = ScanOpened(inputs[i].path, file);
    entries[i].accepted = entries[i].accepted && statuses[i].ok();
  });
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (statuses[i].ok()) continue;
    reports.Error(inputs[i].path + ": " + statuses[i].message);
    JobOutcome outcome;
    outcome.input = inputs[i].path;
    outcome.status = JobStatus::kRefused;
    outcome.reason = statuses[i].message;
    outcome.refusal = statuses[i];
    outcomes.push_back(std::move(outcome));
  }

  const std::string options_text = OptionsText(options);
  const char* extension = OutputExtension(options.format);
  RunNames names;
  std::vector<PlannedOutput> jobs;
  std::int64_t total_bytes = 0;
  for (PeriodOutput& plan :
       PlanPeriods(entries, options.per, options.gaps.value_or(GapRule::kFill))) {
    PlannedOutput job;
    const std::string& folder = inputs[plan.inputs.front()].folder;
    const std::string name =
        plan.problem.empty() ? names.AssignRecordName(folder, plan.name) : plan.name;
    job.output = directory + folder + name + extension;
    MadeFrom made_from{options_text, {}};
    for (const std::size_t input : plan.inputs) {
      if (stamps[input]) made_from.inputs.push_back(*stamps[input]);
    }
    job.made_from = MadeFromText(made_from);
    if (plan.problem.empty() && options.skip_existing) {
      job.existing = JudgeExisting(job.output, options, made_from);
    }
    for (const OutputRun& run : plan.runs) {
      if (run.entry) job.bytes += run.frames * entries[*run.entry].channels * kInputValueBytes;
    }
    total_bytes += job.bytes;
    job.plan = std::move(plan);
    jobs.push_back(std::move(job));
  }

  const WriterSettings settings = SettingsFor(options, jobs.size());
  std::vector<JobOutcome> made(jobs.size());
  reports.StartProgress(static_cast<std::int64_t>(jobs.size()), total_bytes);
  ParallelFor(jobs.size(), static_cast<unsigned>(std::max(options.jobs, 1)), [&](std::size_t i) {
    made[i] = PeriodConversion(jobs[i], entries, options, settings, reports).Run();
  });
  reports.StopProgress();
  for (JobOutcome& outcome : made) outcomes.push_back(std::move(outcome));
}

}  // namespace varlo::lib
