// The outputs of `convert --per day` and `--per hour`: each identifier's accepted files cut
// into UTC periods, each period's frames made one run by the plan of consecutive files
// (span_plan.hpp: one grid, the nearest place, the earlier file keeps its frames where
// files overlap, and a refusal naming both files where rates or channels differ), and with
// GapRule::kSplit cut again after every gap.
//
// A frame belongs to the period its own time falls in (its file's start plus its number of
// intervals), so that a file that crosses a boundary gives each side its own frames, none
// twice and none lost. A period's output runs from its first frame to its last: time before
// and after the files is no gap.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/campaign.hpp"
#include "lib/convert_command.hpp"
#include "lib/time_model.hpp"

namespace varlo::lib {

// Frames of one input, or a gap, in the order the output holds them.
struct OutputRun {
  std::optional<std::size_t> entry;  // the input; nullopt for a gap
  std::int64_t frame = 0;            // the input's first frame of the run
  std::int64_t frames = 0;

  friend bool operator==(const OutputRun&, const OutputRun&) = default;
};

struct PeriodOutput {
  std::uint16_t identifier = 0;
  // "1001_20240501" for a day, "1001_20240501T06" for an hour (UTC); an output that starts
  // after a gap it was split at is named by its own first frame, "1001_20240501T061523".
  std::string name;
  Instant start;  // its first frame's time
  Nanos period = 0;
  std::int64_t frames = 0;
  std::vector<OutputRun> runs;
  std::vector<std::size_t> inputs;  // the inputs it holds frames of, in time order
  // Why the period has no output (its files do not make one run), naming both files; then
  // `runs` is empty and `inputs` are the files that reach into the period.
  std::string problem;
};

// The outputs, by identifier, then by time.
std::vector<PeriodOutput> PlanPeriods(const std::vector<ScanEntry>& entries, Period per,
                                      GapRule gaps);

}  // namespace varlo::lib
