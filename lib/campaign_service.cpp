/*
 * Scans the served paths once, when the service is constructed, and answers from what it then
 * holds. The constructor computes the coverage, fills the lookup maps with indices into the
 * entries and coverages, and keeps the inventory as finished JSON text. Info looks up an entry
 * through ServeRequest and reads that file's header anew at each question.
 */
#include "lib/campaign_service.hpp"

#include <algorithm>
#include <filesystem>

#include "common/text_format.hpp"
#include "lib/header_info.hpp"
#include "lib/scan_report.hpp"
#include "lib/serve_json.hpp"
#include "lib/serve_limits.hpp"
#include "lib/serve_request.hpp"

namespace varlo::lib {

// At least one work slot, as with none no question could take its turn. tree_ must be ready before
// the scan, which asks it about each path; the maps hold indices, so entries_ and coverage_ must
// keep their order afterwards.
CampaignService::CampaignService(const ServiceOptions& options)
    : tree_(options.paths),
      pyramids_(options.pyramid_budget),
      gate_(std::max(1u, options.work_slots), ServeLimits::kMaxWaiting) {
  // A file named that does not exist is the scan's to report, as a file it cannot open.
  const KeepOut outside = [this](const std::string& path) {
    // With an error code, exists() answers false on failure instead of throwing, so such a path is
    // left to the scan too.
    std::error_code ignored;
    const bool exists = std::filesystem::exists(path, ignored);
    return exists && tree_.Inside(path).empty() ? std::string(kLeadsOutside) : std::string();
  };
  entries_ = ScanInputs(options.paths, options.recursive, scan_errors_, Dash::kPath, outside);
  coverage_ = ComputeCoverage(entries_, {options.tolerance});
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    // emplace keeps what is there: when two entries share a name, the first one scanned answers to
    // it.
    by_name_.emplace(ServedName(entries_[i]), i);
    by_name_.emplace(entries_[i].path, i);
    if (const std::string canonical = tree_.Inside(entries_[i].path); !canonical.empty()) {
      by_canonical_.emplace(canonical, i);
    }
  }
  for (std::size_t i = 0; i < coverage_.size(); ++i) coverage_of_[coverage_[i].identifier] = i;

  // The inventory is scan's report, as `varlo scan --json` prints it, with the server's own
  // facts beside it.
  ScanReport report;
  for (const ScanEntry& entry : entries_) report.files.Append(entry);
  report.coverage = coverage_;
  report.tolerance = options.tolerance;
  std::string scanned;
  // The report arrives in pieces and is parsed back, so the server's facts can be added without
  // describing scan's format a second time.
  WriteScanJson(report, -1, [&scanned](std::string_view text) { scanned += text; });
  nlohmann::json inventory = nlohmann::json::parse(scanned);
  inventory["paths"] = nlohmann::json::array();
  for (const std::string& path : options.paths) {
    inventory["paths"].push_back(text::EscapedName(path));
  }
  inventory["scan_errors"] = nlohmann::json::array();
  for (const std::string& error : scan_errors_) {
    inventory["scan_errors"].push_back(text::EscapedName(error));
  }
  inventory["limits"] = ServeLimitsJson();
  inventory["version"] = VARLO_VERSION;
  // Bytes that are not valid UTF-8 are replaced; by default dump() would throw on them.
  inventory_json_ = inventory.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::size_t CampaignService::refused_count() const {
  return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(),
                                                [](const ScanEntry& e) { return !e.accepted; }));
}

ServeAnswer CampaignService::Info(const ServeParameters& parameters) const {
  ServeRequest request(*this, parameters, {"file"});
  const ScanEntry* entry = request.File();
  if (entry == nullptr) return request.Refused();
  // Asked again at each question, because the path may lead elsewhere than it did at the start.
  const std::string canonical = tree_.Inside(entry->path);
  if (canonical.empty()) {
    return ServeAnswer::Refused(Refusal::kForbidden,
                                ServedName(*entry) + ": not inside the served paths");
  }
  FileInfo info = InspectFile(canonical);
  // The file is read by its canonical path, but the answer names it as the scan found it.
  info.path = entry->path;
  return {{}, InfoJson(info).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

}  // namespace varlo::lib
