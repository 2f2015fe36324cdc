// The service's downloads: a window of one file through the converter, as `varlo convert`
// would store it, its bytes handed on as they are made.
#include "lib/campaign_service.hpp"
#include "lib/inputs.hpp"
#include "lib/output_names.hpp"
#include "lib/reports.hpp"
#include "lib/serve_limits.hpp"
#include "lib/serve_request.hpp"

namespace varlo::lib {
namespace {

constexpr OutputFormat kFormats[] = {OutputFormat::kRec, OutputFormat::kWav, OutputFormat::kCsv,
                                     OutputFormat::kH5};

const char* MediaType(OutputFormat format) {
  switch (format) {
    case OutputFormat::kWav:
      return "audio/wav";
    case OutputFormat::kCsv:
      // Not text/csv: the HTTP library would compress any text/ type on the way, at its
      // slowest setting; a download is its bytes, as they are.
      break;
    case OutputFormat::kH5:
      return "application/x-hdf5";
    case OutputFormat::kRec:
      break;
  }
  return "application/octet-stream";
}

}  // namespace

std::optional<ServeError> CampaignService::PrepareExport(const ServeParameters& parameters,
                                                         ServeExport& out) const {
  ServeRequest request(*this, parameters, {"file", "format", "from", "to", "channels"});
  const ScanEntry* entry = request.File();
  const std::optional<std::string> format_name = request.Text("format");
  std::optional<OutputFormat> format;
  std::string names;
  for (const OutputFormat f : kFormats) {
    if (format_name && *format_name == FormatName(f)) format = f;
    names += (names.empty() ? "" : ", ") + std::string(FormatName(f));
  }
  if (!format) request.Fail(Refusal::kBadRequest, "format= is one of " + names);
  SelectionSpec spec;
  spec.from = request.Place("from");
  spec.to = request.Place("to");
  spec.channels = request.Channels("channels");
  if (!request.ok()) return request.error();
  if (!entry->accepted) {
    return ServeError{Refusal::kUnprocessable, ServedName(*entry) + ": " + entry->reason};
  }
  const std::optional<AgeFile> file = request.Open(*entry);
  if (!file) return request.error();
  // The converter's own question of every input, so that nothing it would refuse begins.
  if (const InputStatus status = InputStatusOf(entry->path, *file); !status.ok()) {
    return ServeError{Refusal::kUnprocessable, ServedName(*entry) + ": " + status.message};
  }
  const std::optional<Selection> selection = request.Select(spec, *entry, *file);
  if (!selection) return request.error();
  const std::int64_t samples = (*selection->end_frame - selection->first_frame) *
                               static_cast<std::int64_t>(selection->channels.size());
  if (samples > ServeLimits::kMaxExportSamples) {
    return ServeError{Refusal::kTooLarge,
                      "the window holds " + std::to_string(samples) + " samples, more than the " +
                          std::to_string(ServeLimits::kMaxExportSamples) +
                          " an export may have; narrow it or use varlo convert"};
  }
  ServeExport job;
  // "-" among the converter's inputs is the standard input; a file of that name is ./-.
  job.options.inputs = {entry->path == kStandardInputName ? "./-" : entry->path};
  job.options.output_directory = kStandardStream;
  job.options.format = *format;
  job.options.selection = spec;
  job.file_name = InputBaseName(entry->path) + OutputExtension(*format);
  job.content_type = MediaType(*format);
  out = std::move(job);
  return std::nullopt;
}

std::string CampaignService::RunExport(const ServeExport& job, ByteSink sink) {
  const std::optional<WorkGate::Turn> turn = gate_.Enter();
  if (!turn) return "too many questions are waiting";
  ConvertOptions options = job.options;
  options.standard_output = std::move(sink);
  SilentReports reports;
  const std::vector<JobOutcome> outcomes = ConvertFiles(options, reports);
  if (outcomes.size() == 1 && outcomes.front().ok()) return {};
  return outcomes.empty() ? "nothing was converted" : outcomes.front().reason;
}

}  // namespace varlo::lib
