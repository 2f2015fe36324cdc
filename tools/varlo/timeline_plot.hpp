// `varlo scan --plot`: the campaign's coverage as a timeline, one row per identifier, each
// file a bar from its start to its end, every gap and every overlap marked across its row
// so that it shows even where it is far narrower than a pixel, and each refused file whose
// header names its time drawn there in a colour of its own.
#pragma once

#include <cstddef>
#include <string>

#include "common/safe_output.hpp"
#include "lib/scan_report.hpp"
#include "library_names.hpp"

namespace varlo::cli {

// How the rows fit a picture no taller than the PNG writer takes: 36 pixels each, fewer for
// many identifiers, down to 8; past what rows of 8 pixels hold, only the first identifiers
// are drawn.
struct TimelineLayout {
  std::size_t rows = 0;  // drawn: the first `rows` identifiers
  int row_height = 0;    // pixels
  int height = 0;        // of the page
  int label_every = 1;   // an identifier is written beside every n-th row, so none overlap
};

TimelineLayout LayOutTimeline(std::size_t identifiers);

// The identifiers the timeline has a row for: those with files that cover time, and those
// whose only files were refused but whose headers name a time.
std::size_t TimelineIdentifiers(const ScanReport& report);

// Draws the picture (.png, .svg or .pdf) into its file (created already) and stores it;
// answers why not, or an empty text.
std::string WriteTimeline(output::SafeFile& file, const ScanReport& report);

}  // namespace varlo::cli
