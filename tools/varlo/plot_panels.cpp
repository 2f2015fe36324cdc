#include "plot_panels.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace varlo::cli {
namespace {

// The page's rows and margins, in ems.
constexpr double kPad = 0.5;          // from the page's edges
constexpr double kTitleGap = 0.4;     // under the title
constexpr double kLabelGap = 0.25;    // from a label line to its panel
constexpr double kPanelGap = 0.6;     // from a panel to the next one's label line
constexpr double kCaptionGap = 0.35;  // from the time labels to the caption
constexpr double kUnitsGap = 1.0;     // between a panel's label and its units
constexpr double kLeastTraceArea = 2.5;
constexpr double kLeastSpectrogramArea = 3.5;
constexpr double kLeastAreaWidth = 6;
constexpr double kBarGap = 0.8;  // from the spectrogram to its colour bar
constexpr double kBarWidth = 1.0;
constexpr double kSpectrogramWeight = 1.5;  // its height against a trace's
// Text is about a seventy-second of the page's width, and takes at most this share of its
// height, up to a largest size.
constexpr double kEmsPerWidth = 72;
constexpr double kTextShare = 0.36;
constexpr double kMostEm = 36;
constexpr double kDefaultEm = kDefaultPlotWidth / kEmsPerWidth;
constexpr double kEmStep = 0.5;  // the sizes tried, from the largest down
// The widest value label ValueTicks writes, and the widest of the colour bar.
constexpr char kWidestValue[] = "-88888888";
constexpr char kWidestDecibels[] = "-8888";
constexpr char kNoData[] = "no data in this window";
constexpr char kDecibels[] = "dB";
// Above the loudest cell, rounded up to 10 dB, the colour scale spans this much.
constexpr double kDecibelSpan = 80;

double OverheadEms(int panels, bool dates) {
  return 2 * kPad + kLineHeight + kTitleGap + panels * (kLineHeight + kLabelGap) +
         std::max(panels - 1, 0) * kPanelGap + kMajorTick + kTickLabelGap +
         kLineHeight * (dates ? 2 : 1) + kCaptionGap + kLineHeight;
}

double Weights(int traces, bool spectrogram) {
  return traces + (spectrogram ? kSpectrogramWeight : 0.0);
}

// The least height of a weight of one: what a trace needs, and two thirds of what the
// spectrogram needs.
double LeastUnitEms(int traces, bool spectrogram) {
  double unit = traces > 0 ? kLeastTraceArea : 0.0;
  if (spectrogram) unit = std::max(unit, kLeastSpectrogramArea / kSpectrogramWeight);
  return unit;
}

std::vector<std::string> CaptionForms(Instant from, Instant to, int decimals) {
  const std::string a = FormatIsoInstant(from, decimals), b = FormatIsoInstant(to, decimals);
  std::vector<std::string> forms = {"UTC, " + a + " to " + b, a + " to " + b};
  if (a.compare(0, 10, b, 0, 10) == 0) forms.push_back(a + " to " + b.substr(11));
  return forms;
}

struct Horizontal {
  int left = 0;
  int columns = 0;
  bool fits = false;
};

Horizontal HorizontalAt(const PlotSpec& spec, double em, const TextMeasure& m) {
  Horizontal h;
  const LongNanos span = Between(spec.from, spec.to);
  h.left = static_cast<int>(
      std::ceil((kPad + kMajorTick + kTickLabelGap) * em + m.Width(kWidestValue, em)));
  // Half of a time label may stand past the last tick; the colour bar and its numbers
  // stand beside the spectrogram.
  const double estimate = std::max(spec.width - h.left - 4 * em, 1.0);
  double right = WidestTimeLabel(m, spec.from, span, estimate, em) / 2 + 0.2 * em;
  if (spec.spectrogram) {
    right = std::max(right, (kBarGap + kBarWidth + kMajorTick + kTickLabelGap) * em +
                                std::max(m.Width(kWidestDecibels, em), m.Width(kDecibels, em)));
  }
  const int right_margin = static_cast<int>(std::ceil(right + kPad * em));
  h.columns = spec.width - h.left - right_margin;
  if (h.columns < std::max(kLeastAreaWidth * em, LeastTimeAxisWidth(m, spec.from, span, em))) {
    return h;
  }
  for (std::size_t i = 0; i < spec.shortest_labels.size(); ++i) {
    double need = m.Width(spec.shortest_labels[i], em);
    if (i < spec.shortest_units.size() && !spec.shortest_units[i].empty()) {
      need += kUnitsGap * em + m.Width(spec.shortest_units[i], em);
    }
    if (need > h.columns) return h;
  }
  const std::vector<std::string> captions = CaptionForms(spec.from, spec.to, spec.decimals);
  if (m.Width(captions.back(), em) > spec.width - 2 * kPad * em) return h;
  h.fits = true;
  return h;
}

int PanelCount(const PlotSpec& spec) {
  return spec.traces + (spec.spectrogram ? 1 : 0);
}

double LeastHeight(const PlotSpec& spec, double em, bool dates) {
  return OverheadEms(PanelCount(spec), dates) * em +
         LeastUnitEms(spec.traces, spec.spectrogram) * em * Weights(spec.traces, spec.spectrogram);
}

std::optional<PlotFrame> FrameAt(const PlotSpec& spec, double em, const TextMeasure& m) {
  const bool dates = CrossesMidnight(spec.from, Between(spec.from, spec.to));
  if (spec.height < LeastHeight(spec, em, dates)) return std::nullopt;
  const Horizontal h = HorizontalAt(spec, em, m);
  if (!h.fits) return std::nullopt;
  PlotFrame frame;
  frame.width = spec.width;
  frame.height = spec.height;
  frame.em = em;
  frame.line = std::max(1.0, std::round(em / 16));
  frame.left = h.left;
  frame.columns = h.columns;
  frame.dates = dates;
  const int panels = PanelCount(spec);
  const double unit =
      (spec.height - OverheadEms(panels, dates) * em) / Weights(spec.traces, spec.spectrogram);
  double y = (kPad + kLineHeight + kTitleGap) * em;
  for (int i = 0; i < panels; ++i) {
    y += (kLineHeight + kLabelGap) * em;
    const double top = std::round(y);
    y += unit * (i < spec.traces ? 1.0 : kSpectrogramWeight);
    frame.areas.push_back(
        {static_cast<double>(h.left), top, static_cast<double>(h.left + h.columns), std::round(y)});
    y += kPanelGap * em;
  }
  if (spec.spectrogram) {
    const Box& s = frame.areas.back();
    const double bar = std::round(s.right + kBarGap * em);
    frame.colour_bar = {bar, s.top, bar + std::round(kBarWidth * em), s.bottom};
  }
  return frame;
}

struct ValueRange {
  double low = -1;
  double high = 1;
  bool any = false;  // a sample lies in the window
};

// The finite values the envelope reaches, with a little room above and below.
ValueRange RangeOf(const Envelope& envelope) {
  double low = std::numeric_limits<double>::infinity();
  double high = -low;
  bool any = false;
  for (std::size_t c = 0; c < envelope.low.size(); ++c) {
    if (!envelope.Has(c)) continue;
    any = true;
    if (std::isfinite(envelope.low[c])) low = std::min(low, double{envelope.low[c]});
    if (std::isfinite(envelope.high[c])) high = std::max(high, double{envelope.high[c]});
  }
  if (low > high) return {-1, 1, any};
  if (low == high) {
    const double room = low != 0 ? std::fabs(low) * 0.1 : 1.0;
    return {low - room, high + room, any};
  }
  const double room = (high - low) * 0.05;
  return {low - room, high + room, any};
}

double Nyquist(const PlotPage& page) {
  double nyquist = 0;
  for (const SpectrogramPart& part : page.spectrogram_parts)
    nyquist = std::max(nyquist, part.rate / 2);
  return nyquist;
}

bool SpectrogramHasData(const PlotPage& page, const std::optional<DecibelRange>& range) {
  return range.has_value() && !page.spectrogram_parts.empty();
}

// A panel's label at its left and what its values are at its right, the fullest forms that
// fit side by side.
void PlaceLabelLine(TextPlacer& placer, const Box& area, const std::vector<std::string>& labels,
                    const std::vector<std::string>& units, double em) {
  const double baseline = area.top - (kLabelGap + kDescent) * em;
  for (const std::string& label : labels) {
    for (const std::string& unit : units) {
      if (placer.Width(label, em) + kUnitsGap * em + placer.Width(unit, em) > area.width()) {
        continue;
      }
      placer.Place(label, area.left, baseline, 0, em, kLabel);
      placer.Place(unit, area.right, baseline, 1, em, kLabel);
      return;
    }
  }
  for (const std::string& label : labels) {
    if (placer.Place(label, area.left, baseline, 0, em, kLabel)) return;
  }
}

void PlaceNote(TextPlacer& placer, const Box& area, double em) {
  placer.Place(kNoData, (area.left + area.right) / 2,
               (area.top + area.bottom) / 2 + kCentreToBaseline * em, 0.5, em, kNote);
}

// Everything the page draws but its traces and rasters.
struct PageDrawing {
  std::vector<PlacedText> texts;
  std::vector<std::vector<AxisTick>> value_ticks;  // per area
  std::vector<AxisTick> time_ticks;
  std::vector<AxisTick> bar_ticks;
  std::vector<ValueRange> ranges;  // per trace
  std::optional<DecibelRange> decibels;
};

PageDrawing LayOutPage(const PlotFrame& frame, const PlotPage& page, const TextMeasure& m) {
  PageDrawing d;
  const double em = frame.em;
  TextPlacer placer(m, frame.width, frame.height);
  for (const TracePanel& panel : page.panels) d.ranges.push_back(RangeOf(panel.envelope));
  if (page.spectrogram) d.decibels = SpectrogramRange(page.spectrogram_parts, page.decibels);
  const std::size_t traces = page.panels.size();
  for (std::size_t i = 0; i < frame.areas.size(); ++i) {
    const bool has_data = i < traces ? d.ranges[i].any : SpectrogramHasData(page, d.decibels);
    if (has_data) placer.AddObstacle(frame.areas[i]);
  }
  const bool bar = page.spectrogram && d.decibels.has_value();
  if (bar) placer.AddObstacle(frame.colour_bar);

  const double title_width = frame.width - 2 * kPad * em;
  placer.Place(ElidedToWidth(page.title, title_width, em, m), frame.width / 2.0,
               (kPad + kAscent) * em, 0.5, em, kLabel);
  // The shared time axis: its labels under the lowest panel, its ticks on every one.
  const Box& lowest = frame.areas.back();
  d.time_ticks =
      PlaceTimeAxis(placer, lowest, page.window.from, page.window.span(), em, true, kInk);
  d.value_ticks.resize(frame.areas.size());
  for (std::size_t i = 0; i < traces; ++i) {
    const TracePanel& panel = page.panels[i];
    const Box& area = frame.areas[i];
    PlaceLabelLine(placer, area, panel.labels, panel.units, em);
    if (!d.ranges[i].any) {
      PlaceNote(placer, area, em);
      continue;
    }
    d.value_ticks[i] =
        PlaceValueAxis(placer, area, d.ranges[i].low, d.ranges[i].high, em, AxisSide::kLeft, kInk);
  }
  if (page.spectrogram) {
    const Box& area = frame.areas.back();
    const std::vector<std::string> units = {"power density, dB re 1 unit\u00b2/Hz",
                                            "dB re 1 unit\u00b2/Hz", ""};
    PlaceLabelLine(placer, area, page.spectrogram_labels, units, em);
    if (bar) {
      placer.Place(kDecibels, frame.colour_bar.left, area.top - (kLabelGap + kDescent) * em, 0, em,
                   kLabel);
    }
    if (SpectrogramHasData(page, d.decibels)) {
      d.value_ticks.back() =
          PlaceValueAxis(placer, area, 0, Nyquist(page), em, AxisSide::kLeft, kInk);
    } else {
      PlaceNote(placer, area, em);
    }
    if (d.decibels) {
      d.bar_ticks = PlaceValueAxis(placer, frame.colour_bar, d.decibels->low, d.decibels->high, em,
                                   AxisSide::kRight, kInk);
    }
  }
  const std::vector<std::string> captions =
      CaptionForms(page.window.from, page.window.to, page.decimals);
  const double caption = frame.height - (kPad + kDescent) * em;
  for (const std::string& form : captions) {
    if (placer.Place(form, frame.width / 2.0, caption, 0.5, em, kLabel)) break;
  }
  d.texts = placer.TakeTexts();
  return d;
}

// The envelope as pixel columns from each column's low to its high, each reaching back to
// where the column before it left off, so that a steep trace stays joined in one column
// apiece, and across runs of empty columns no wider than a frame interval (past that, a
// gap between files, the trace breaks); at least a line thick.
ColumnRun TraceColumns(const TracePanel& panel, const TimeWindow& window, const Box& area,
                       const ValueRange& range, double line) {
  const Envelope& e = panel.envelope;
  const std::size_t n = e.low.size();
  const auto join =
      static_cast<std::size_t>(std::ceil(static_cast<double>(panel.interval) * window.columns /
                                         static_cast<double>(window.span()))) +
      1;
  const auto clamped = [&](float v) { return std::clamp(double{v}, range.low, range.high); };
  std::vector<double> lo(n, std::numeric_limits<double>::infinity());
  std::vector<double> hi(n, -std::numeric_limits<double>::infinity());
  const auto reach = [&](std::size_t c, double v) {
    lo[c] = std::min(lo[c], v);
    hi[c] = std::max(hi[c], v);
  };
  std::size_t previous = n;
  for (std::size_t c = 0; c < n; ++c) {
    if (!e.Has(c)) continue;
    const double low = clamped(e.low[c]), high = clamped(e.high[c]);
    reach(c, low);
    reach(c, high);
    if (previous < n && c - previous <= join) {
      // The line from where the trace leaves the previous column to where it enters this one.
      const double pl = clamped(e.low[previous]), ph = clamped(e.high[previous]);
      const double from = std::clamp((low + high) / 2, pl, ph);
      const double to = std::clamp(from, low, high);
      const double x0 = static_cast<double>(previous) + 1, x1 = static_cast<double>(c) + 0.5;
      for (std::size_t j = previous + 1; j <= c; ++j) {
        const double a = std::max(static_cast<double>(j), x0);
        const double b = std::min(static_cast<double>(j) + 1, x1);
        reach(j, from + (to - from) * (a - x0) / (x1 - x0));
        reach(j, from + (to - from) * (b - x0) / (x1 - x0));
      }
    }
    previous = c;
  }
  ColumnRun run;
  run.left = static_cast<int>(area.left);
  run.top.assign(n, 1.0f);
  run.bottom.assign(n, 0.0f);
  const double scale = area.height() / (range.high - range.low);
  for (std::size_t c = 0; c < n; ++c) {
    if (lo[c] > hi[c]) continue;
    double top = area.bottom - (hi[c] - range.low) * scale;
    double bottom = area.bottom - (lo[c] - range.low) * scale;
    if (bottom - top < line) {
      const double middle =
          std::clamp((top + bottom) / 2, area.top + line / 2, area.bottom - line / 2);
      top = middle - line / 2, bottom = middle + line / 2;
    }
    run.top[c] = static_cast<float>(std::max(top, area.top));
    run.bottom[c] = static_cast<float>(std::min(bottom, area.bottom));
  }
  return run;
}

void DrawSpectrogram(Picture& picture, const PlotFrame& frame, const PlotPage& page,
                     const DecibelRange& range) {
  const Box& area = frame.areas.back();
  const double nyquist = Nyquist(page);
  for (const SpectrogramPart& part : page.spectrogram_parts) {
    const Spectrogram& s = *part.spectrogram;
    const std::vector<double> db = s.Decibels();
    const auto bins = static_cast<std::size_t>(s.bins());
    const auto columns = static_cast<std::size_t>(s.columns());
    std::vector<float> levels(columns * bins);
    for (std::size_t c = 0; c < columns; ++c) {
      for (std::size_t r = 0; r < bins; ++r) {
        const double v = db[c * bins + (bins - 1 - r)];  // the top row is the highest bin
        levels[c * bins + r] = std::isnan(v)
                                   ? std::numeric_limits<float>::quiet_NaN()
                                   : static_cast<float>(std::clamp(
                                         (v - range.low) / (range.high - range.low), 0.0, 1.0));
      }
    }
    // Bin b is centred on b × rate / fft size: the cells reach half a bin past 0 Hz and past
    // the part's Nyquist frequency.
    const double part_nyquist = part.rate / 2;
    const double half_bin = part_nyquist / static_cast<double>(bins - 1) / 2;
    const double scale = area.height() / nyquist;
    const Box cells{area.left, area.bottom - (part_nyquist + half_bin) * scale, area.right,
                    area.bottom + half_bin * scale};
    picture.Raster(cells, area, static_cast<int>(columns), static_cast<int>(bins),
                   std::move(levels));
  }
  std::vector<float> scale(kScaleSteps);
  for (int r = 0; r < kScaleSteps; ++r) {
    scale[static_cast<std::size_t>(r)] =
        static_cast<float>((kScaleSteps - 1 - r + 0.5) / kScaleSteps);
  }
  picture.Raster(frame.colour_bar, frame.colour_bar, 1, kScaleSteps, std::move(scale));
}

}  // namespace

int DefaultPlotHeight(int width, int traces, bool spectrogram, bool dates) {
  const double em = std::clamp(width / kEmsPerWidth, kLeastEm, kMostEm);
  // Past ten panels they share the height of ten, down to the least that keeps the value
  // axis numbers apart, so that sixteen channels make a page that still scrolls easily;
  // wider pages grow taller with their text.
  const double grow = std::max(1.0, em / kDefaultEm);
  const double each = std::clamp(1200.0 / std::max(traces, 1), 100.0, 120.0) * grow;
  const double height = OverheadEms(traces + (spectrogram ? 1 : 0), dates) * em + traces * each +
                        (spectrogram ? 180 * grow : 0);
  return static_cast<int>(std::min<double>(std::ceil(height), kMaxPictureSide));
}

std::optional<PlotFrame> LayOutPlotFrame(const PlotSpec& spec, const TextMeasure& measure,
                                         std::string& error) {
  const bool dates = CrossesMidnight(spec.from, Between(spec.from, spec.to));
  const int panels = PanelCount(spec);
  const double by_height = kTextShare * spec.height / OverheadEms(panels, dates);
  const double largest =
      std::clamp(std::min(spec.width / kEmsPerWidth, by_height), kLeastEm, kMostEm);
  for (double em = largest;; em = std::max(kLeastEm, em - kEmStep)) {
    if (std::optional<PlotFrame> frame = FrameAt(spec, em, measure)) return frame;
    if (em == kLeastEm) break;
  }
  // The smallest page that holds the labels at their least size: wider where they do not
  // fit across, taller where the panels do not fit down.
  PlotSpec wider = spec;
  if (!HorizontalAt(wider, kLeastEm, measure).fits) {
    wider.width = kMaxPictureSide;
    if (!HorizontalAt(wider, kLeastEm, measure).fits) {
      error = "the labels of " + std::to_string(panels) + (panels == 1 ? " panel" : " panels") +
              " do not fit across any picture";
      return std::nullopt;
    }
    int fails = spec.width, fits = kMaxPictureSide;
    while (fits - fails > 1) {
      wider.width = (fits + fails) / 2;
      (HorizontalAt(wider, kLeastEm, measure).fits ? fits : fails) = wider.width;
    }
    wider.width = fits;
  }
  const int height =
      std::max(spec.height, static_cast<int>(std::ceil(LeastHeight(spec, kLeastEm, dates))));
  error = "a page of " + std::to_string(spec.width) + " x " + std::to_string(spec.height) +
          " pixels is too small for the labels of " + std::to_string(panels) +
          (panels == 1 ? " panel" : " panels") + "; the smallest that holds them is " +
          std::to_string(wider.width) + " x " + std::to_string(height);
  return std::nullopt;
}

std::optional<DecibelRange> SpectrogramRange(const std::vector<SpectrogramPart>& parts,
                                             const std::optional<DecibelRange>& fixed) {
  double loudest = -std::numeric_limits<double>::infinity();
  for (const SpectrogramPart& part : parts) {
    for (const double v : part.spectrogram->Decibels()) {
      if (!std::isnan(v)) loudest = std::max(loudest, v);
    }
  }
  if (!std::isfinite(loudest)) return std::nullopt;
  if (fixed) return fixed;
  const double high = std::ceil(loudest / 10) * 10;
  return DecibelRange{high - kDecibelSpan, high};
}

std::vector<PlacedText> PlotPageTexts(const PlotFrame& frame, const PlotPage& page,
                                      const TextMeasure& measure) {
  return LayOutPage(frame, page, measure).texts;
}

std::string DrawPlotPage(Picture& picture, const PlotFrame& frame, const PlotPage& page) {
  const PageDrawing d = LayOutPage(frame, page, picture);
  const std::size_t traces = page.panels.size();
  if (page.spectrogram && d.decibels) DrawSpectrogram(picture, frame, page, *d.decibels);
  for (std::size_t i = 0; i < frame.areas.size(); ++i) {
    picture.FrameWithTicks(frame.areas[i], d.value_ticks[i], d.time_ticks, frame.em, frame.line);
  }
  if (page.spectrogram && d.decibels) {
    picture.FrameWithTicks(frame.colour_bar, d.bar_ticks, {}, frame.em, frame.line,
                           AxisSide::kRight);
  }
  for (std::size_t i = 0; i < traces; ++i) {
    if (!d.ranges[i].any) continue;
    picture.FillColumns(
        TraceColumns(page.panels[i], page.window, frame.areas[i], d.ranges[i], frame.line), kTrace);
  }
  for (const PlacedText& text : d.texts) picture.Text(text);
  return picture.Finish();
}

}  // namespace varlo::cli
