// One identifier's time across its consecutive files, as one run of frames: where each
// file's frames go, and which frames no file holds. Python's reads across files and the
// converter's outputs per day follow this one plan, so both stitch a campaign alike.
//
// The rules:
//   - Frames fall on one grid: the first frame of the earliest file that reaches into the
//     window, and every period from it. A later file's frames go to the nearest place on
//     the grid, half a period rounded up: a file of the recorder starts on a whole second,
//     which at 7812.5 samples per second lies half a period off the grid of a file that
//     started an odd number of seconds before it.
//   - Where files overlap, the file that starts first keeps its frames; the later one gives
//     only the frames after it.
//   - Frames no file holds are gaps.
//   - Every file in the window has the rate, the channel count and the channel identifiers
//     of the first; another is refused, naming both files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/campaign.hpp"
#include "lib/time_model.hpp"

namespace varlo::lib {

// Frames [frame, frame + frames) of entry `entry` go to places [place, place + frames).
struct SpanPiece {
  std::size_t entry = 0;
  std::int64_t frame = 0;
  std::int64_t frames = 0;
  std::int64_t place = 0;

  friend bool operator==(const SpanPiece&, const SpanPiece&) = default;
};

// Places [place, place + frames) that no file holds.
struct SpanGap {
  std::int64_t place = 0;
  std::int64_t frames = 0;

  friend bool operator==(const SpanGap&, const SpanGap&) = default;
};

struct SpanPlan {
  Instant first;     // the time of place 0
  Nanos period = 0;  // from one place to the next
  std::int64_t frames = 0;
  std::size_t layout = 0;         // the entry whose rate and channels every piece shares
  std::vector<SpanPiece> pieces;  // by place
  std::vector<SpanGap> gaps;      // by place

  Instant TimeOf(std::int64_t place) const { return FrameTime(first, place, period); }
};

// The plan for the window [from, to) of `identifier`'s files among `entries` (those that
// cover time); without `from` from the first file's start, without `to` to the last end.
// On failure answers why (no file of the identifier in the window, an empty window, files
// that do not match) and leaves `plan` alone.
std::string PlanSpan(const std::vector<ScanEntry>& entries, std::uint16_t identifier,
                     std::optional<Instant> from, std::optional<Instant> to, SpanPlan& plan);

}  // namespace varlo::lib
