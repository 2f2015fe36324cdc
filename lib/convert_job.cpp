#include "lib/convert_job.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>
#include <utility>

#include "lib/byte_output.hpp"
#include "lib/frame_pump.hpp"
#include "lib/header_info.hpp"
#include "lib/inputs.hpp"
#include "lib/record_writers.hpp"
#include "lib/sidecar.hpp"

namespace varlo::lib {
namespace {

// The peak that --normalize gives: just below full scale, so that even 24-bit samples
// round to their largest value at most (32767/32768 of full scale).
constexpr double kNormalizedPeak = 32767.0 / 32768.0;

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
  return {job.input, {}, JobStatus::kRefused, reason, {}, std::move(refusal)};
}

class Conversion {
 public:
  Conversion(PlannedJob& job, const ConvertOptions& options, WriterSettings settings,
             Reports& reports)
      : job_(job), options_(options), settings_(std::move(settings)), reports_(reports) {}

  // An exception on the way (a writer's, or the memory running out) fails this file alone;
  // its outputs, abandoned on the way out, leave nothing behind.
  JobOutcome Run() {
    try {
      return Convert();
    } catch (const std::bad_alloc&) {
      return Failed("conversion failed: out of memory");
    } catch (const std::exception& e) {
      return Failed(std::string("conversion failed: ") + e.what());
    }
  }

 private:
  JobOutcome Convert() {
    reports_.StartFile(job_.input);
    if (!job_.problem.empty()) return Refused(job_, job_.problem, reports_, job_.refusal);
    AgeFile file = job_.stream ? std::move(*job_.stream) : AgeFile::Open(job_.open_path);
    job_.stream.reset();
    Selection selection;
    // The file may have changed since the plan was made; the plan's name stays.
    InputStatus refusal;
    if (std::string problem = FileProblem(job_, file, options_, selection, refusal);
        !problem.empty())
      return Refused(job_, problem, reports_, std::move(refusal));
    const RecordingFacts facts = GatherFacts(file, selection, job_.input, options_.selection.any());
    const PumpRequest request{selection.channels, selection.first_frame, selection.end_frame, 0};
    if (options_.normalize && options_.format == OutputFormat::kWav && !FindScale(file, request)) {
      return Failed();
    }
    auto writer = options_.make_writer ? options_.make_writer(options_.format, settings_)
                                       : MakeRecordWriter(options_.format, settings_);
    output::SafeFile sidecar;
    if (options_.sidecar && !sidecar.Create(SidecarPath(job_.output), options_.output)) {
      return Failed("cannot write " + SidecarPath(job_.output) + ": " + sidecar.error());
    }
    if (!writer->Open(job_.output, facts)) return Failed(WriteError(*writer));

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
    if (!writer->Finish(pumped.frames)) return Failed(WriteError(*writer));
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
    return {job_.input, job_.output, JobStatus::kConverted, {}, sidecar_path, {}};
  }

  // The factor that brings the selection's largest magnitude just below full scale; values
  // that are not finite do not count, and silence keeps the factor 1.
  bool FindScale(AgeFile& file, PumpRequest request) {
    request.block_frames = std::max<std::int64_t>(
        1, (std::int64_t{1} << 18) /
               std::max<std::int64_t>(1, static_cast<std::int64_t>(request.channels.size())));
    const std::size_t width = request.channels.size();
    float peak = 0;
    const PumpResult pumped = PumpFrames(
        file, request,
        [&](const float* block, std::int64_t frames) {
          for (std::size_t i = 0; i < static_cast<std::size_t>(frames) * width; ++i) {
            const float magnitude = std::fabs(block[i]);
            if (std::isfinite(magnitude)) peak = std::max(peak, magnitude);
          }
          return true;
        },
        [](std::int64_t) {});
    if (!pumped.ok()) {
      failure_ = pumped.error;
      return false;
    }
    settings_.scale = peak > 0 ? kNormalizedPeak / static_cast<double>(peak) : 1.0;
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
    return {job_.input, {}, JobStatus::kFailed, why, {}, {}};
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
};

}  // namespace

PlannedJob PlanJob(
    const std::string& input, const ConvertOptions& options,
    const std::function<std::string(const RecordingFacts&, std::string& output)>& claim) {
  PlannedJob job;
  job.input = input;
  job.open_path = ReaderPath(input, options.input_directory);
  AgeFile file = AgeFile::Open(job.open_path);
  job.size = file.file_size().value_or(0);
  Selection selection;
  job.problem = FileProblem(job, file, options, selection, job.refusal);
  if (job.problem.empty()) {
    const RecordingFacts facts = GatherFacts(file, selection, input, options.selection.any());
    job.problem = claim(facts, job.output);
  }
  if (file.streaming()) job.stream = std::move(file);
  return job;
}

JobOutcome ConvertJob(PlannedJob& job, const ConvertOptions& options,
                      const WriterSettings& settings, Reports& reports) {
  return Conversion(job, options, settings, reports).Run();
}

}  // namespace varlo::lib
