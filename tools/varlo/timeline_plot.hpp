// `varlo scan --plot`: the campaign's coverage as a timeline, one row per identifier, each
// file a bar from its start to its end, and every gap and overlap marked so that it shows
// even where it is far narrower than a pixel.
#pragma once

#include <string>

#include "scan_report.hpp"

namespace varlo::cli {

// Writes the picture (.png, .svg or .pdf); answers why not, or an empty text.
std::string WriteTimeline(const std::string& path, const ScanReport& report);

}  // namespace varlo::cli
