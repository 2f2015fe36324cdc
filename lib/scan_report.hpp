// What `varlo scan` prints: a line per file, then each identifier's coverage, as text for a
// person or as JSON or CSV holding the same facts for programs.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "lib/campaign.hpp"

namespace varlo::lib {

struct ScanReport {
  std::vector<ScanEntry> entries;  // in the order of the inputs
  std::vector<Coverage> coverage;
  std::optional<Nanos> tolerance;  // as given; nullopt for one sample interval

  std::size_t refused() const;
  // Accepted files cut inside a frame.
  std::size_t with_trailing_bytes() const;
};

// One line per entry, the columns aligned over all of them, each ending in a newline:
// path, identifier, start and end in UTC, rate, channels, frames, duration, outcome (with
// the trailing bytes of a file cut inside a frame).
std::string FileLines(const std::vector<ScanEntry>& entries);

// The file lines, a blank line, the coverage of each identifier with its gaps and
// overlaps, and the count of accepted and refused files.
std::string ScanText(const ScanReport& report);
nlohmann::json ScanJson(const ScanReport& report);
// One table: a `kind` column (file, coverage, gap, overlap, total) and the columns the kinds
// share; a field a kind does not have is empty.
std::string ScanCsv(const ScanReport& report);

}  // namespace varlo::lib
