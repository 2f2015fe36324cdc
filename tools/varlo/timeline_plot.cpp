#include "timeline_plot.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "library_names.hpp"
#include "page_layout.hpp"
#include "picture.hpp"

namespace varlo::cli {
namespace {

constexpr int kWidth = 1200;
constexpr double kEm = 13;  // the size of its text, in pixels
constexpr double kPad = 0.5;
constexpr double kCaptionGap = 0.35;
// The title line above the rows (half an em from the page's top, a line, a gap), and below
// them the time axis with room for a date under each time and the caption: whole pixels of
// those sizes in ems at kEm.
constexpr int kTop = 30;     // (0.5 + 1.2 + 0.55) em
constexpr int kBottom = 66;  // (0.35 + 0.25 + 2 × 1.2 + 0.35 + 1.2 + 0.5) em
constexpr int kRowHeight = 36;
constexpr int kMinRowHeight = 8;
constexpr int kLabelPixels = 16;   // a label's text and a little room around it
constexpr int kMarkPixels = 2;     // the least width of a bar or a mark
constexpr int kRefusedPixels = 6;  // of a refused file, whose end is mostly not known
constexpr char kWidestIdentifier[] = "65535";

struct Row {
  std::uint16_t identifier = 0;
  const Coverage* coverage = nullptr;     // of the files that cover time, if any
  std::vector<const FileFacts*> refused;  // whose headers name a time
};

std::vector<Row> RowsOf(const ScanReport& report) {
  std::map<std::uint16_t, Row> by_identifier;
  for (const Coverage& c : report.coverage) by_identifier[c.identifier].coverage = &c;
  for (std::size_t i = 0; i < report.files.size(); ++i) {
    const FileFacts& e = report.files.facts(i);
    if (!e.accepted && e.header_read) by_identifier[e.identifier].refused.push_back(&e);
  }
  std::vector<Row> rows;
  for (auto& [identifier, row] : by_identifier) {
    row.identifier = identifier;
    rows.push_back(std::move(row));
  }
  return rows;
}

// Where a file reaches to: its end, or its start where the frames are not known.
Instant EndOf(const FileFacts& e) {
  return e.end().value_or(e.start);
}

std::string Plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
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

std::size_t TimelineIdentifiers(const ScanReport& report) {
  return RowsOf(report).size();
}

std::string WriteTimeline(output::SafeFile& file, const ScanReport& report) {
  std::vector<Row> rows = RowsOf(report);
  if (rows.empty()) return "no file with a time to draw";
  const TimelineLayout layout = LayOutTimeline(rows.size());
  rows.resize(layout.rows);
  // The window: every drawn file's time; each end written with the decimals of the station
  // it belongs to.
  Instant from = rows.front().coverage ? rows.front().coverage->first_start
                                       : rows.front().refused.front()->start;
  Instant to = from;
  int from_decimals = 9, to_decimals = 9;
  std::size_t files = 0, refused = 0;
  int gaps = 0, overlaps = 0;
  // Where stations share an end, the fewest decimals show it exactly.
  const auto reach = [&](Instant start, Instant end, int decimals) {
    if (start < from || (start == from && decimals < from_decimals)) {
      from = start, from_decimals = decimals;
    }
    if (end > to || (end == to && decimals < to_decimals)) to = end, to_decimals = decimals;
  };
  for (const Row& row : rows) {
    if (row.coverage) {
      reach(row.coverage->first_start, row.coverage->last_end, row.coverage->decimals);
      files += row.coverage->files.size();
      gaps += row.coverage->gaps();
      overlaps += row.coverage->overlaps();
    }
    for (const FileFacts* e : row.refused) reach(e->start, EndOf(*e), e->decimals());
    refused += row.refused.size();
  }
  if (to <= from) to = AddNanoseconds(from, kNanosPerSecond);
  const LongNanos span = Between(from, to);

  Picture picture(file, kWidth, layout.height);
  if (!picture.error().empty()) return picture.error();
  const double em = kEm;
  const double line = 1;
  const int left = static_cast<int>(
      std::ceil((kPad + kMajorTick + kTickLabelGap) * em + picture.Width(kWidestIdentifier, em)));
  const int right = static_cast<int>(std::ceil(
      WidestTimeLabel(picture, from, span, kWidth - left - 4 * em, em) / 2 + (0.2 + kPad) * em));
  const Box area{static_cast<double>(left), static_cast<double>(kTop),
                 static_cast<double>(kWidth - right), static_cast<double>(layout.height - kBottom)};
  const auto x_of = [&](Instant t) {
    return area.left + Seconds(Between(from, t)) / Seconds(span) * area.width();
  };
  TextPlacer placer(picture, kWidth, layout.height);
  placer.AddObstacle(area);

  // The legend at the right of the title line: a swatch before each word.
  const double baseline = (kPad + kAscent) * em;
  const struct {
    int colour;
    const char* word;
  } kLegend[] = {{kFileBar, "file"},
                 {kGapMark, "gap"},
                 {kOverlapMark, "overlap"},
                 {kRefusedBar, "refused file"}};
  std::vector<std::pair<Box, int>> swatches;
  double end = kWidth - kPad * em;
  for (auto item = std::rbegin(kLegend); item != std::rend(kLegend); ++item) {
    if (!placer.Place(item->word, end, baseline, 1, em, kLabel)) break;
    const double text_left = end - placer.Width(item->word, em);
    const double middle = baseline - kCentreToBaseline * em;
    const Box swatch{text_left - 1.2 * em, middle - 0.45 * em, text_left - 0.3 * em,
                     middle + 0.45 * em};
    placer.AddObstacle(swatch);
    swatches.emplace_back(swatch, item->colour);
    end = swatch.left - 1.0 * em;
  }
  const std::string what =
      Plural(files, "file", "files") + ", " +
      Plural(static_cast<std::size_t>(gaps), "gap", "gaps") + ", " +
      Plural(static_cast<std::size_t>(overlaps), "overlap", "overlaps") +
      (refused > 0 ? ", " + Plural(refused, "refused file", "refused files") : "");
  const std::size_t all = TimelineIdentifiers(report);
  const std::string whose = layout.rows < all
                                ? "coverage of the first " + std::to_string(layout.rows) + " of " +
                                      std::to_string(all) + " identifiers"
                                : "coverage of " + Plural(all, "identifier", "identifiers");
  placer.PlaceFirst({whose + ": " + what, whose}, kPad * em, baseline, 0, em, kLabel);

  const std::vector<AxisTick> ticks = PlaceTimeAxis(placer, area, from, span, em, true, kInk);
  const double min_mark = kMarkPixels;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const Row& row = rows[r];
    const double top = area.top + static_cast<double>(r) * layout.row_height;
    const double middle = top + layout.row_height / 2.0;
    const double h = layout.row_height;
    if (row.coverage) {
      const Coverage& c = *row.coverage;
      for (std::size_t i = 0; i < c.files.size(); ++i) {
        const FileFacts& e = report.files.facts(c.files[i]);
        const double x0 = x_of(e.start);
        picture.FillBox(
            {x0, middle - 0.3 * h, std::max(x_of(EndOf(e)), x0 + min_mark / 2), middle + 0.3 * h},
            i % 2 == 0 ? kFileBar : kFileBarAlternate);
      }
    }
    // Over the bars: a refused file mostly lies beside files that were taken.
    for (const FileFacts* e : row.refused) {
      const double x0 = x_of(e->start);
      picture.FillBox(
          {x0, middle - 0.3 * h, std::max(x_of(EndOf(*e)), x0 + kRefusedPixels), middle + 0.3 * h},
          kRefusedBar);
    }
    if (row.coverage) {
      // Gaps and overlaps alike span the row, as wide as they last and at least two pixels.
      for (const Junction& j : row.coverage->junctions) {
        const double x0 = x_of(j.from);
        picture.FillBox(
            {x0, middle - 0.45 * h, std::max(x_of(j.to), x0 + min_mark), middle + 0.45 * h},
            j.kind == Junction::Kind::kGap ? kGapMark : kOverlapMark);
      }
    }
    if (r % static_cast<std::size_t>(layout.label_every) == 0) {
      placer.Place(std::to_string(row.identifier), area.left - (kMajorTick + kTickLabelGap) * em,
                   middle + kCentreToBaseline * em, 1, em, kLabel);
    }
  }
  picture.FrameWithTicks(area, {}, ticks, em, line);
  for (const auto& [swatch, colour] : swatches) picture.FillBox(swatch, colour);
  const std::string a = FormatIsoInstant(from, from_decimals),
                    b = FormatIsoInstant(to, to_decimals);
  // Under the time labels, and under their dates when they have them.
  const double dates = CrossesMidnight(from, span) ? 2 : 1;
  const double caption =
      area.bottom + (kMajorTick + kTickLabelGap + kLineHeight * dates + kCaptionGap + kAscent) * em;
  placer.PlaceFirst({"UTC, " + a + " to " + b, a + " to " + b}, kWidth / 2.0, caption, 0.5, em,
                    kLabel);
  for (const PlacedText& text : placer.texts()) picture.Text(text);
  return picture.Finish();
}

}  // namespace varlo::cli
