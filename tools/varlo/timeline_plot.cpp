#include "timeline_plot.hpp"

#include <plplot.h>

#include <algorithm>
#include <string>

#include "library_names.hpp"
#include "picture.hpp"

namespace varlo::cli {
namespace {

constexpr int kWidth = 1200;
constexpr int kLeft = 70;
constexpr int kRight = 44;
constexpr int kTop = 44;
constexpr int kBottom = 58;
constexpr int kRowHeight = 36;
constexpr int kMinRowHeight = 8;
constexpr int kLabelPixels = 16;  // a label's text and a little room around it
constexpr int kMarkPixels = 2;    // the least width of a gap or overlap mark

void Box(double x0, double x1, double y0, double y1) {
  const PLFLT x[] = {x0, x1, x1, x0};
  const PLFLT y[] = {y0, y0, y1, y1};
  plfill(4, x, y);
}

}  // namespace

TimelineLayout LayOutTimeline(std::size_t identifiers) {
  constexpr int kRoom = kMaxPictureSide - kTop - kBottom;
  TimelineLayout layout;
  layout.rows = std::min(identifiers, static_cast<std::size_t>(kRoom / kMinRowHeight));
  const int rows = std::max(static_cast<int>(layout.rows), 1);
  layout.row_height = std::clamp(kRoom / rows, kMinRowHeight, kRowHeight);
  layout.height = kTop + kBottom + rows * layout.row_height;
  layout.label_every = (kLabelPixels + layout.row_height - 1) / layout.row_height;
  return layout;
}

std::string WriteTimeline(output::SafeFile& file, const ScanReport& report) {
  if (report.coverage.empty()) return "no accepted file to draw";
  const TimelineLayout layout = LayOutTimeline(report.coverage.size());
  const auto rows = static_cast<int>(layout.rows);
  const int height = layout.height;
  Instant from = report.coverage.front().first_start, to = report.coverage.front().last_end;
  int decimals = 3;
  for (int r = 0; r < rows; ++r) {
    const Coverage& c = report.coverage[static_cast<std::size_t>(r)];
    from = std::min(from, c.first_start);
    to = std::max(to, c.last_end);
    decimals = std::max(decimals, c.decimals);
  }
  if (to <= from) to = AddNanoseconds(from, kNanosPerSecond);
  Picture picture(file, kWidth, height);
  if (!picture.error().empty()) return picture.error();
  picture.UseTimeAxis(from, Between(from, to));
  const double seconds = Seconds(Between(from, to));
  const double min_mark = seconds * kMarkPixels / (kWidth - kLeft - kRight);
  const auto at = [from](Instant t) { return Seconds(Between(from, t)); };

  picture.Area(0, 0, kWidth, kTop, 0, 1, 0, 1);
  plcol0(kLabel);
  const std::string title = layout.rows < report.coverage.size()
                                ? "coverage of the first " + std::to_string(layout.rows) + " of " +
                                      std::to_string(report.coverage.size()) + " identifiers"
                                : std::string("coverage by identifier");
  picture.TextAt(0.5, 0.62, 1, 0, 0.5, title);
  picture.TextAt(0.5, 0.2, 1, 0, 0.5,
                 "bars: files (alternate shades);  red: gaps;  orange: overlaps");

  // Row r from the top holds the r-th identifier; world y runs from rows at the bottom.
  picture.Area(kLeft, kTop, kWidth - kRight, height - kBottom, 0, seconds, 0, rows);
  for (int r = 0; r < rows; ++r) {
    const Coverage& c = report.coverage[static_cast<std::size_t>(r)];
    const double middle = rows - r - 0.5;
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      const FileFacts& e = report.files.facts(c.files[i]);
      plcol0(i % 2 == 0 ? kFileBar : kFileBarAlternate);
      Box(at(e.start), std::max(at(*e.end()), at(e.start) + min_mark / 2), middle - 0.3,
          middle + 0.3);
    }
    for (const Junction& j : c.junctions) {
      const bool gap = j.kind == Junction::Kind::kGap;
      const double begin = at(j.from), end = std::max(at(j.to), begin + min_mark);
      plcol0(gap ? kGapMark : kOverlapMark);
      // A gap spans the row; an overlap sits across the top of the bars it joins.
      if (gap) {
        Box(begin, end, middle - 0.42, middle + 0.42);
      } else {
        Box(begin, end, middle + 0.18, middle + 0.42);
      }
    }
    if (r % layout.label_every == 0) {
      plcol0(kLabel);
      picture.EdgeText("lv", 1.0, middle / rows, 1.0, std::to_string(c.identifier));
    }
  }
  plcol0(kInk);
  plbox("bcnstd", 0, 0, "bc", 0, 0);
  plcol0(kLabel);
  const std::string axis =
      "UTC, " + FormatIsoInstant(from, decimals) + " to " + FormatIsoInstant(to, decimals);
  picture.EdgeText("b", 3.4, 0.5, 0.5, axis);
  return picture.Finish();
}

}  // namespace varlo::cli
