#include "lib/convert_job.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <new>
#include <utility>

#include "common/record_naming.hpp"
#include "lib/byte_output.hpp"
#include "lib/data_changes.hpp"
#include "lib/frame_pump.hpp"
#include "lib/header_info.hpp"
#include "lib/inputs.hpp"
#include "lib/output_names.hpp"
#include "lib/record_writers.hpp"
#include "lib/sidecar.hpp"

namespace varlo::lib {
namespace {

// Why the file the reader holds cannot be converted with these options; empty if it can.
// `refusal` is the reader's part of it.
std::string FileProblem(const PlannedJob& job, const AgeFile& file, const ConvertOptions& options,
                        Selection& selection, InputStatus& refusal) {
  refusal = InputStatusOf(job.open_path, file);
  if (!refusal.ok()) return refusal.message;
  if (std::string problem = ResolveSelection(options.selection, file, selection); !problem.empty())
    return problem;
  if (options.output_directory == kStandardStream) {
    if (std::string problem = StandardOutputProblem(options.format, !file.streaming(),
                                                    static_cast<bool>(options.standard_output));
        !problem.empty())
      return problem;
  }
  if (options.normalize && file.streaming()) {
    return "--normalize reads the frames twice (once for the peak), and a stream can be read "
           "once only: save it to a file first";
  }
  return {};
}

JobOutcome Refused(const PlannedJob& job, const std::string& reason, Reports& reports,
                   InputStatus refusal = {}) {
  reports.AddFile(false);
  reports.AddBytes(job.size);
  reports.Error(job.input + ": " + reason);
  return {job.input, {}, JobStatus::kRefused, reason, {}, std::move(refusal), {}, {}};
}

class Conversion {
 public:
  Conversion(PlannedJob& job, const ConvertOptions& options, WriterSettings settings,
             Reports& reports)
      : job_(job), options_(options), settings_(std::move(settings)), reports_(reports) {}

  JobOutcome Run() {
    return FailingOnException([this] { return Convert(); },
                              [this](const std::string& why) { return Failed(why); });
  }

 private:
  JobOutcome Convert() {
    reports_.StartFile(job_.input);
    if (!job_.problem.empty()) return Refused(job_, job_.problem, reports_, job_.refusal);
    if (std::optional<JobOutcome> left =
            LeaveAlone(job_.input, job_.output, job_.existing, options_, reports_)) {
      reports_.AddBytes(job_.size);
      return std::move(*left);
    }
    if (std::string problem = MakeOutputFolder(job_.output, options_); !problem.empty())
      return Failed(problem);
    AgeFile file = job_.stream ? std::move(*job_.stream) : AgeFile::Open(job_.open_path);
    job_.stream.reset();
    Selection selection;
    // The file may have changed since the plan was made; the plan's name stays.
    InputStatus refusal;
    if (std::string problem = FileProblem(job_, file, options_, selection, refusal);
        !problem.empty())
      return Refused(job_, problem, reports_, std::move(refusal));
    RecordingFacts facts = GatherFacts(file, selection, job_.input, options_.selection.any());
    facts.made_from = job_.made_from;
    const PumpRequest request{selection.channels, selection.first_frame, selection.end_frame, 0};
    if (options_.normalize && options_.format == OutputFormat::kWav && !FindScale(file, request)) {
      return Failed();
    }
    if (settings_.scale != 1 && !Changed(NormalizedText(settings_.scale))) return Failed();
    auto writer = options_.make_writer ? options_.make_writer(options_.format, settings_)
                                       : MakeRecordWriter(options_.format, settings_);
    output::SafeFile sidecar;
    if (options_.sidecar && !sidecar.Create(SidecarPath(job_.output), options_.output)) {
      return Failed("cannot write " + SidecarPath(job_.output) + ": " + sidecar.error());
    }
    if (!writer->Open(job_.output, facts)) return Failed(WriteError(*writer));
    if (const int rate = writer->Changes().stored_rate;
        rate != 0 && !Changed(RoundedRateText(facts.sample_rate, rate)))
      return Failed();

    PumpRequest pump = request;
    pump.block_frames = writer->BlockFrames(facts.channel_count());
    const PumpResult pumped = PumpFrames(
        file, pump,
        [&](const float* block, std::int64_t frames) { return writer->Write(block, frames); },
        [&](std::int64_t bytes) { Count(bytes); });
    if (!pumped.ok()) {
      return Failed(!writer->error().empty() ? WriteError(*writer) : pumped.error);
    }
    if (options_.selection.has_window() && pumped.frames == 0) {
      writer.reset();
      return Refused(job_, std::string(kStreamWindowWithoutFrames), reports_);
    }
    if (const std::string samples = SamplesChangedText(options_.wav_sample, writer->Changes());
        !samples.empty() && !Changed(samples))
      return Failed();
    if (!writer->Finish(pumped.frames)) return Failed(WriteError(*writer));
    // Said of stored files only: a file that fails on the way changed nothing.
    for (const std::string& change : changes_) reports_.Warning(job_.input + ": " + change);
    std::string sidecar_path;
    if (options_.sidecar) {
      FileInfo info = DescribeFile(job_.input, file);
      if (!info.frames && file.streaming() && !selection.end_frame) {
        info.frames = selection.first_frame + pumped.frames;
      }
      const std::string text =
          SidecarJson(info, facts, pumped.frames, job_.output, options_.format, settings_)
              .dump(2, ' ', false, nlohmann::json::error_handler_t::replace) +
          "\n";
      if (!sidecar.Write(text.data(), text.size()) || !sidecar.Commit()) {
        return Failed("stored " + job_.output + ", but cannot write " + SidecarPath(job_.output) +
                      ": " + sidecar.error());
      }
      sidecar_path = SidecarPath(job_.output);
    }
    reports_.AddBytes(std::max<std::int64_t>(0, job_.size - counted_));
    reports_.AddFile(true);
    return {job_.input, job_.output, JobStatus::kConverted, {}, sidecar_path, {}, changes_, {}};
  }

  // The factor of --normalize for the selection.
  bool FindScale(AgeFile& file, PumpRequest request) {
    request.block_frames = std::max<std::int64_t>(
        1, (std::int64_t{1} << 18) /
               std::max<std::int64_t>(1, static_cast<std::int64_t>(request.channels.size())));
    const std::size_t width = request.channels.size();
    float peak = 0;
    const PumpResult pumped = PumpFrames(
        file, request,
        [&](const float* block, std::int64_t frames) {
          peak = PeakOf(block, static_cast<std::size_t>(frames) * width, peak);
          return true;
        },
        [](std::int64_t) {});
    if (!pumped.ok()) {
      failure_ = pumped.error;
      return false;
    }
    settings_.scale = NormalizingScale(peak);
    return true;
  }

  // Keeps `change` to report once the output is stored; with --strict it fails the file
  // instead, and answers false.
  bool Changed(const std::string& change) {
    if (options_.strict) {
      failure_ = StrictRefusalText(change);
      return false;
    }
    changes_.push_back(change);
    return true;
  }

  std::string WriteError(const RecordWriter& writer) const {
    return "cannot write " + job_.output + ": " + writer.error();
  }

  JobOutcome Failed(const std::string& reason = {}) {
    const std::string why = reason.empty() ? failure_ : reason;
    reports_.AddBytes(std::max<std::int64_t>(0, job_.size - counted_));
    reports_.AddFile(false);
    reports_.Error(job_.input + ": " + why);
    return {job_.input, {}, JobStatus::kFailed, why, {}, {}, {}, {}};
  }

  void Count(std::int64_t bytes) {
    counted_ += bytes;
    reports_.AddBytes(bytes);
  }

  PlannedJob& job_;
  const ConvertOptions& options_;
  WriterSettings settings_;
  Reports& reports_;
  std::int64_t counted_ = 0;
  std::string failure_;
  std::vector<std::string> changes_;
};

}  // namespace

float PeakOf(const float* values, std::size_t count, float peak) {
  for (std::size_t i = 0; i < count; ++i) {
    const float magnitude = std::fabs(values[i]);
    if (std::isfinite(magnitude)) peak = std::max(peak, magnitude);
  }
  return peak;
}

double NormalizingScale(float peak) {
  // Just below full scale, so that even 24-bit samples round to their largest value at most
  // (32767/32768 of full scale).
  constexpr double kNormalizedPeak = 32767.0 / 32768.0;
  return peak > 0 ? kNormalizedPeak / static_cast<double>(peak) : 1.0;
}

PlannedJob InspectJob(const InputFile& input, const ConvertOptions& options,
                      const std::string& directory) {
  PlannedJob job;
  job.input = input.path;
  job.folder = input.folder;
  job.open_path = ReaderPath(input.path, options.input_directory);
  // Taken before the file is read: a file that changes while it is converted leaves an
  // output that says it was made from what came before, which a later run finds stale.
  job.made_from_facts.options = OptionsText(options);
  if (std::optional<InputStamp> stamp = StampOf(input.path, job.open_path)) {
    job.size = stamp->size;
    job.made_from_facts.inputs.push_back(std::move(*stamp));
  }
  job.made_from = MadeFromText(job.made_from_facts);
  // An output named by the input rule that was made from the input as it is now settles
  // the input without opening it: the reader took it then, and it has not changed since.
  // (Not HDF5's here: the library serves one thread at a time, and JudgeJob asks it from one.)
  if (options.skip_existing && options.names == NameRule::kInput &&
      options.format != OutputFormat::kH5 && !job.made_from_facts.inputs.empty()) {
    job.existing = JudgeExisting(
        directory + input.folder + InputBaseName(input.path) + OutputExtension(options.format),
        options, job.made_from_facts);
    job.judged = true;  // the name the input rule gives it, if the input may have it
    if (job.existing.state == ExistingOutput::State::kUpToDate) return job;
  }
  AgeFile file = AgeFile::Open(job.open_path);
  job.size = file.file_size().value_or(0);
  Selection selection;
  job.problem = FileProblem(job, file, options, selection, job.refusal);
  if (job.problem.empty() && options.names == NameRule::kRecord) {
    const RecordingFacts facts = GatherFacts(file, selection, input.path, options.selection.any());
    job.record_base = naming::RecordBaseName(facts.record_header);
  }
  if (file.streaming()) job.stream = std::make_unique<AgeFile>(std::move(file));
  return job;
}

void JudgeJob(PlannedJob& job, const ConvertOptions& options) {
  if (job.problem.empty() && options.skip_existing && !job.judged) {
    job.existing = JudgeExisting(job.output, options, job.made_from_facts);
  }
}

std::optional<JobOutcome> LeaveAlone(const std::string& input, const std::string& output,
                                     const ExistingOutput& existing, const ConvertOptions& options,
                                     Reports& reports) {
  using State = ExistingOutput::State;
  if (existing.state == State::kMissing) return std::nullopt;
  if (existing.state == State::kStale && options.output.force) return std::nullopt;
  const bool stale = existing.state == State::kStale;
  if (stale) {
    reports.Error(output + ": stale, " + existing.reason +
                  "; left alone (--force converts it again)");
  }
  reports.AddSkipped(stale);
  JobOutcome outcome;
  outcome.input = input;
  outcome.output = output;
  outcome.status = stale ? JobStatus::kStale : JobStatus::kSkipped;
  outcome.reason = existing.reason;
  if (options.sidecar) outcome.sidecar = SidecarPath(output);
  return outcome;
}

std::string MakeOutputFolder(const std::string& output, const ConvertOptions& options) {
  if (!options.tree) return {};
  const std::filesystem::path folder = std::filesystem::path(output).parent_path();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error || !std::filesystem::is_directory(folder, error)) {
    return "cannot create the folder " + folder.string() + ": " +
           (error ? error.message() : "it is not a directory");
  }
  return {};
}

JobOutcome ConvertJob(PlannedJob& job, const ConvertOptions& options,
                      const WriterSettings& settings, Reports& reports) {
  return Conversion(job, options, settings, reports).Run();
}

}  // namespace varlo::lib
