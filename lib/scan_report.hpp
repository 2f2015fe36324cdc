// What `varlo scan` prints: a line per file, then each identifier's coverage, as text for a
// person or as JSON or CSV holding the same facts for programs. Each form is written as it is
// made, so that a million files cost the report no more than their table.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lib/campaign.hpp"
#include "lib/json_stream.hpp"

namespace varlo::lib {

struct ScanReport {
  ScanTable files;  // in the order of the inputs
  std::vector<Coverage> coverage;
  std::optional<Nanos> tolerance;  // as given; nullopt for one sample interval
};

// One line per file, the columns aligned over all of them, each ending in a newline: path,
// identifier, start and end in UTC, rate, channels, frames, duration, outcome (with the
// trailing bytes of a file cut inside a frame).
void WriteFileLines(const ScanTable& files, const TextSink& out);

// The file lines, a blank line, the coverage of each identifier with its gaps, overlaps,
// changes of layout, backward starts and cut files, and the count of accepted and refused
// files.
void WriteScanText(const ScanReport& report, const TextSink& out);
// The same facts as one JSON object, laid out as nlohmann::json's dump(indent) lays it out,
// with no newline at its end.
void WriteScanJson(const ScanReport& report, int indent, const TextSink& out);
// One table: a `kind` column (file, coverage, gap, overlap, rate_change,
// channel_count_change, channel_identifiers_change, backward_start, cut, total) and the
// columns the kinds share; a field a kind does not have is empty.
void WriteScanCsv(const ScanReport& report, const TextSink& out);

}  // namespace varlo::lib
