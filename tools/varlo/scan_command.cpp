#include "scan_command.hpp"

#include <cstdio>

#include "inputs.hpp"
#include "scan_report.hpp"
#include "timeline_plot.hpp"

namespace varlo::cli {
namespace {

constexpr int kExitFailed = 1;

// Expands the inputs, scans them, and reports each directory error and each refusal on
// stderr. Answers whether everything went well.
bool Collect(const std::vector<std::string>& inputs, bool recursive, Console& console,
             std::vector<ScanEntry>& entries) {
  const InputList list = ExpandInputs(inputs, recursive);
  for (const std::string& error : list.errors) console.Error(error);
  entries = ScanFiles(list.files, DefaultScanThreads());
  bool ok = list.errors.empty();
  for (const ScanEntry& e : entries) {
    if (e.accepted) continue;
    console.Error(e.path + ": " + e.reason);
    ok = false;
  }
  return ok;
}

}  // namespace

int RunScan(const ScanOptions& options, Console& console) {
  ScanReport report;
  bool ok = Collect(options.inputs, options.recursive, console, report.entries);
  report.tolerance = options.tolerance;
  report.coverage = ComputeCoverage(report.entries, {options.tolerance});
  switch (options.format) {
    case ScanFormat::kText:
      std::fputs(ScanText(report).c_str(), stdout);
      break;
    case ScanFormat::kJson:
      // File names need not be UTF-8; such bytes show as U+FFFD rather than ending the run.
      std::puts(
          ScanJson(report).dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
      break;
    case ScanFormat::kCsv:
      std::fputs(ScanCsv(report).c_str(), stdout);
      break;
  }
  if (!options.plot.empty()) {
    const std::string error = WriteTimeline(options.plot, report);
    if (!error.empty()) {
      console.Error(options.plot + ": " + error);
      ok = false;
    }
  }
  return ok ? 0 : kExitFailed;
}

int RunBriefInfo(const std::vector<std::string>& inputs, Console& console) {
  std::vector<ScanEntry> entries;
  const bool ok = Collect(inputs, false, console, entries);
  std::fputs(FileLines(entries).c_str(), stdout);
  return ok ? 0 : kExitFailed;
}

}  // namespace varlo::cli
