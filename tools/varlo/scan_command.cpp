#include "scan_command.hpp"

#include <cstdio>

#include "common/exit_status.hpp"
#include "common/safe_output.hpp"
#include "lib/scan_report.hpp"
#include "library_names.hpp"
#include "timeline_plot.hpp"

namespace varlo::cli {
namespace {

// Expands the inputs, scans them, and reports each directory error and each refusal on
// stderr. Answers whether everything went well.
bool Collect(const std::vector<std::string>& inputs, bool recursive, Console& console,
             ScanTable& files, Dash dash = Dash::kPath) {
  std::vector<std::string> errors;
  files = ScanInputTable(inputs, recursive, errors, dash);
  for (const std::string& error : errors) console.Error(error);
  bool ok = errors.empty();
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files.facts(i).accepted) continue;
    console.Error(std::string(files.path(i)) + ": " + std::string(files.reason(i)));
    ok = false;
  }
  return ok;
}

// The report goes out as it is made.
void ToStandardOutput(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace

int RunScan(const ScanOptions& options, Console& console) {
  // The picture's file is made before anything is read: an existing one (without --force)
  // is reported at once, and an interruption at any moment leaves nothing behind. The
  // report is printed either way.
  output::SafeFile picture;
  bool ok = true;
  if (!options.plot.empty() && !picture.Create(options.plot, {.force = options.force})) {
    console.Error(options.plot + ": " + picture.error());
    ok = false;
  }
  ScanReport report;
  ok = Collect(options.inputs, options.recursive, console, report.files) && ok;
  report.tolerance = options.tolerance;
  report.coverage = ComputeCoverage(report.files, {options.tolerance});
  switch (options.format) {
    case ScanFormat::kText:
      WriteScanText(report, ToStandardOutput);
      break;
    case ScanFormat::kJson:
      // File names need not be UTF-8; such bytes show as U+FFFD rather than ending the run.
      WriteScanJson(report, 2, ToStandardOutput);
      std::fputc('\n', stdout);
      break;
    case ScanFormat::kCsv:
      WriteScanCsv(report, ToStandardOutput);
      break;
  }
  if (picture.open()) {
    const std::string error = WriteTimeline(picture, report);
    const std::size_t identifiers = TimelineIdentifiers(report);
    const std::size_t drawn = LayOutTimeline(identifiers).rows;
    if (!error.empty()) {
      console.Error(options.plot + ": " + error);
      ok = false;
    } else if (drawn < identifiers) {
      console.Error(options.plot + ": the timeline holds at most " + std::to_string(drawn) +
                    " identifiers; it shows the first " + std::to_string(drawn) + " of " +
                    std::to_string(identifiers) + " identifiers");
      ok = false;
    }
  }
  return ok ? kExitOk : kExitFailed;
}

int RunBriefInfo(const std::vector<std::string>& inputs, bool recursive, Console& console) {
  ScanTable files;
  const bool ok = Collect(inputs, recursive, console, files, Dash::kStandardInput);
  WriteFileLines(files, ToStandardOutput);
  return ok ? kExitOk : kExitFailed;
}

}  // namespace varlo::cli
