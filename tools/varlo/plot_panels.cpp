#include "plot_panels.hpp"

#include <plplot.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "library_names.hpp"
#include "picture.hpp"

namespace varlo::cli {
namespace {

constexpr double kSpectrogramWeight = 1.5;

struct ValueRange {
  double low = -1;
  double high = 1;
};

// The finite values the envelope reaches, with a little room above and below.
ValueRange RangeOf(const Envelope& envelope) {
  double low = std::numeric_limits<double>::infinity();
  double high = -low;
  for (std::size_t c = 0; c < envelope.low.size(); ++c) {
    if (!envelope.Has(c)) continue;
    if (std::isfinite(envelope.low[c])) low = std::min(low, double{envelope.low[c]});
    if (std::isfinite(envelope.high[c])) high = std::max(high, double{envelope.high[c]});
  }
  if (low > high) return {};
  if (low == high) {
    const double room = low != 0 ? std::fabs(low) * 0.1 : 1.0;
    return {low - room, high + room};
  }
  const double room = (high - low) * 0.05;
  return {low - room, high + room};
}

// The envelope as vertical strokes from each column's low to its high, joined column to
// column; a run ends where more columns than one frame interval spans hold no sample.
void DrawEnvelope(const TracePanel& panel, const TimeWindow& window, const ValueRange& range) {
  const double seconds_per_column = Seconds(window.span()) / window.columns;
  const auto join =
      static_cast<std::size_t>(std::ceil(static_cast<double>(panel.interval) * window.columns /
                                         static_cast<double>(window.span()))) +
      1;
  std::vector<PLFLT> x, y;
  const auto flush = [&] {
    if (x.size() >= 2) plline(static_cast<PLINT>(x.size()), x.data(), y.data());
    if (x.size() == 2 && x[0] == x[1] && y[0] == y[1]) plpoin(1, x.data(), y.data(), 1);
    x.clear();
    y.clear();
  };
  std::size_t last = 0;
  const Envelope& e = panel.envelope;
  for (std::size_t c = 0; c < e.low.size(); ++c) {
    if (!e.Has(c)) continue;
    if (!x.empty() && c - last > join) flush();
    const double at = (static_cast<double>(c) + 0.5) * seconds_per_column;
    x.insert(x.end(), {at, at});
    y.push_back(std::clamp(double{e.low[c]}, range.low, range.high));
    y.push_back(std::clamp(double{e.high[c]}, range.low, range.high));
    last = c;
  }
  flush();
}

void DrawSpectrogram(const PlotPage& page, const Picture& picture, std::pair<int, int> rows) {
  const Spectrogram& s = *page.spectrogram;
  const std::vector<double> db = s.Decibels();
  double top = -std::numeric_limits<double>::infinity();
  for (const double v : db) {
    if (!std::isnan(v)) top = std::max(top, v);
  }
  const double nyquist = page.spectrogram_rate / 2;
  const double seconds = Seconds(page.window.span());
  picture.Area(PlotLayout::kLeft, rows.first, picture.width() - PlotLayout::kRight, rows.second, 0,
               seconds, 0, nyquist);
  if (std::isfinite(top)) {
    // Eighty decibels below the loudest: the range a glance tells apart.
    const double floor_db = top - 80;
    const auto columns = static_cast<std::size_t>(s.columns());
    const auto bins = static_cast<std::size_t>(s.bins());
    std::vector<PLFLT> cells(db.size());
    std::vector<const PLFLT*> by_column(columns);
    for (std::size_t i = 0; i < db.size(); ++i) {
      cells[i] = std::isnan(db[i]) ? floor_db - 1 : std::max(db[i], floor_db);
    }
    for (std::size_t c = 0; c < columns; ++c) by_column[c] = cells.data() + c * bins;
    const double half_bin = nyquist / static_cast<double>(bins - 1) / 2;
    plimage(by_column.data(), static_cast<PLINT>(columns), static_cast<PLINT>(bins), 0, seconds,
            -half_bin, nyquist + half_bin, floor_db, top, 0, seconds, 0, nyquist);
  }
  plcol0(kInk);
  plbox("bcnstd", 0, 0, "bcnstv", 0, 0);
  plcol0(kLabel);
  picture.EdgeText("t", 1.1, 0.0, 0.0, page.spectrogram_label);
  picture.EdgeText("t", 1.1, 1.0, 1.0, "Hz; power in dB, 80 dB from dark to light");
}

}  // namespace

int PlotLayout::DefaultHeight(int traces, bool spectrogram) {
  // Past ten panels they share the height of ten, down to the least that keeps the value
  // axis numbers apart, so that sixteen channels make a page that still scrolls easily.
  const int each =
      std::clamp(10 * kTraceHeight / std::max(traces, 1), kCrowdedTraceHeight, kTraceHeight);
  const std::int64_t height = kTop + kBottom + std::int64_t{traces + (spectrogram ? 1 : 0)} * kGap +
                              std::int64_t{traces} * each + (spectrogram ? kSpectrogramHeight : 0);
  // Past the largest picture the panels share its height, as far as there is room for them.
  return static_cast<int>(std::min<std::int64_t>(height, kMaxPictureSide));
}

std::pair<int, int> PlotLayout::Rows(int height, int traces, bool spectrogram, int i) {
  const int panels = traces + (spectrogram ? 1 : 0);
  const double weight_total = traces + (spectrogram ? kSpectrogramWeight : 0.0);
  const double unit = (height - kTop - kBottom - panels * kGap) / weight_total;
  const auto edge = [&](int before, double weight) {
    return kTop + (before + 1) * kGap + static_cast<int>(std::lround(unit * weight));
  };
  const double weight_before = std::min(i, traces);
  const double weight = i < traces ? 1.0 : kSpectrogramWeight;
  return {edge(i, weight_before), edge(i, weight_before + weight)};
}

std::string DrawPlotPage(output::SafeFile& file, int width, int height, const PlotPage& page) {
  Picture picture(file, width, height);
  if (!picture.error().empty()) return picture.error();
  picture.UseTimeAxis(page.window.from, page.window.span());
  const int traces = static_cast<int>(page.panels.size());
  const bool spectrogram = page.spectrogram != nullptr;
  const double seconds = Seconds(page.window.span());

  picture.Area(0, 0, width, PlotLayout::kTop, 0, 1, 0, 1);
  plcol0(kLabel);
  picture.TextAt(0.5, 0.55, 1, 0, 0.5, page.title);

  for (int i = 0; i < traces; ++i) {
    const TracePanel& panel = page.panels[static_cast<std::size_t>(i)];
    const auto rows = PlotLayout::Rows(height, traces, spectrogram, i);
    const ValueRange range = RangeOf(panel.envelope);
    picture.Area(PlotLayout::kLeft, rows.first, width - PlotLayout::kRight, rows.second, 0, seconds,
                 range.low, range.high);
    plcol0(kInk);
    // Up to eight digits before the axis turns to a separate power of ten, which would not
    // fit the margin: a full-scale int24 count has seven.
    plsyax(8, 0);
    const bool bottom = i + 1 == traces && !spectrogram;
    plbox(bottom ? "bcnstd" : "bcstd", 0, 0, "bcnstv", 0, 0);
    plcol0(kLabel);
    picture.EdgeText("t", 1.1, 0.0, 0.0, panel.label);
    picture.EdgeText("t", 1.1, 1.0, 1.0, panel.units);
    plcol0(kTrace);
    DrawEnvelope(panel, page.window, range);
  }
  if (spectrogram) DrawSpectrogram(page, picture, PlotLayout::Rows(height, traces, true, traces));
  plcol0(kLabel);
  const std::string axis = "UTC, " + FormatIsoInstant(page.window.from, page.decimals) + " to " +
                           FormatIsoInstant(page.window.to, page.decimals);
  picture.EdgeText("b", 3.4, 0.5, 0.5, axis);
  return picture.Finish();
}

}  // namespace varlo::cli
