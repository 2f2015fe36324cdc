/*
 * Works out where texts and tick marks go, without drawing them. TextPlacer tests each new text
 * against the page, the obstacles and the texts already accepted, so earlier texts win and an
 * obstacle must be added before the texts it should keep away. The axis functions first choose a
 * step from the label sizes, then offer the labels to the placer; the ticks they return do not
 * depend on whether a label was accepted. WidestTimeLabel and LeastTimeAxisWidth use the same
 * steps and measurements but place nothing, so they can be asked before the areas are fixed.
 */
#include "page_layout.hpp"

#include <algorithm>
#include <cmath>

namespace varlo::cli {
namespace {

// Glyphs may reach a little past their advance (a "j" to the left, an "f" to the right).
constexpr double kOverhang = 0.06;
// Between neighbouring value labels' middles, in ems: two lines where the axis has room,
// a little more than one at the least.
constexpr double kComfortableValueGap = 2.2;
// Must stay above kLineHeight (1.2), or the boxes of neighbouring labels would overlap.
constexpr double kLeastValueGap = 1.3;

// An empty or negative whole gives 0 instead of a division by zero.
double Share(LongNanos part, LongNanos whole) {
  return whole > 0 ? Seconds(part) / Seconds(whole) : 0;
}

// The start of each UTF-8 character of `text`.
std::vector<std::size_t> CharacterStarts(const std::string& text) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character: of the two bytes C3 A9 only the first
    // counts.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  return starts;
}

// The widest label of the axis with `step` (every label of one step has as many digits,
// and the font's digits are all as wide), its date line included.
double WidestLabel(const TextMeasure& measure, Instant from, LongNanos span, const TimeStep& step,
                   bool dates, double em) {
  double widest = 0;
  for (const TimeTick& tick : TimeTicks(from, span, step, dates)) {
    if (!tick.major) continue;
    widest = std::max(widest, measure.Width(tick.time, em));
    if (!tick.date.empty()) widest = std::max(widest, measure.Width(tick.date, em));
    // Without dates the first labelled tick speaks for all; with dates the search goes on to the
    // first tick that carries one.
    if (!dates || !tick.date.empty()) break;
  }
  return widest;
}

// Starts from a step of at least one em, a lower bound that saves trying finer ones: 600 s over
// 500 pixels at an em of 10 gives 12 s. It then coarsens until the labels fit. The floors of 1
// keep a zero width or span from yielding a useless gap.
TimeStep ChooseTimeStep(const TextMeasure& measure, Instant from, LongNanos span, double width,
                        double em, double* widest) {
  const bool dates = CrossesMidnight(from, span);
  const auto least_gap = static_cast<LongNanos>(
      std::ceil(Seconds(span) * em / std::max(width, 1.0) * static_cast<double>(kNanosPerSecond)));
  TimeStep step = TimeStepAtLeast(std::max<LongNanos>(least_gap, 1));
  for (;;) {
    const double label = WidestLabel(measure, from, span, step, dates, em);
    const TimeStep coarser = CoarserTimeStep(step);
    // With 60 s steps in 600 s over 500 pixels, labels stand 50 pixels apart; at an em of 10, a
    // 36-pixel label needs 48, so the step stays. A coarser step with the same major means there
    // is none left, and the last one is taken even if its labels are too wide.
    if (Share(step.major, span) * width >= label + kLabelSpacing * em ||
        coarser.major == step.major) {
      if (widest) *widest = label;
      return step;
    }
    step = coarser;
  }
}

}  // namespace

// Centred at x = 100 with width 40 and em 10, the text starts at 80 and its box runs from 79.4 to
// 120.6, from 9.5 above the baseline to 2.5 below.
Box TextBox(double x, double baseline, double justify, double width, double em) {
  const double left = x - justify * width;
  return {left - kOverhang * em, baseline - kAscent * em, left + width + kOverhang * em,
          baseline + kDescent * em};
}

// Holds the measure by reference, so the measure must outlive the placer.
TextPlacer::TextPlacer(const TextMeasure& measure, int width, int height)
    : measure_(measure), page_{0, 0, static_cast<double>(width), static_cast<double>(height)} {}

Box TextPlacer::BoxOf(std::string_view text, double x, double baseline, double justify,
                      double em) const {
  return TextBox(x, baseline, justify, Width(text, em), em);
}

bool TextPlacer::Fits(const Box& box) const {
  if (!box.Within(page_)) return false;
  for (const Box& b : obstacles_) {
    if (box.Overlaps(b)) return false;
  }
  for (const PlacedText& t : texts_) {
    if (box.Overlaps(t.box)) return false;
  }
  return true;
}

bool TextPlacer::Place(std::string text, double x, double baseline, double justify, double em,
                       int colour) {
  // PlaceTimeAxis counts on this: it passes on a tick's date even when that is empty.
  if (text.empty()) return false;
  const Box box = BoxOf(text, x, baseline, justify, em);
  if (!Fits(box)) return false;
  texts_.push_back({std::move(text), x, baseline, justify, em, colour, box});
  return true;
}

bool TextPlacer::PlaceFirst(std::initializer_list<std::string> forms, double x, double baseline,
                            double justify, double em, int colour) {
  for (const std::string& form : forms) {
    if (Place(form, x, baseline, justify, em, colour)) return true;
  }
  return false;
}

std::string ElidedToWidth(const std::string& text, double width, double em,
                          const TextMeasure& measure) {
  if (measure.Width(text, em) <= width) return text;
  const std::vector<std::size_t> starts = CharacterStarts(text);
  const auto shortened = [&](std::size_t keep) {
    // The head gets the odd character: keeping 5 of "abcdefgh" gives "abc…gh".
    const std::size_t head = (keep + 1) / 2, tail = keep / 2;
    const std::size_t cut = head < starts.size() ? starts[head] : text.size();
    // A tail of 0 would index one past the last start, so it resumes at the text's end.
    const std::size_t resume =
        starts.size() - tail < starts.size() ? starts[starts.size() - tail] : text.size();
    return text.substr(0, cut) + "\u2026" + text.substr(resume);
  };
  // The most characters that still fit, found by halving.
  std::size_t fits = 0, fails = starts.size();
  // `fits` stays below `fails` throughout, and the loop ends when they are neighbours. 0 is never
  // measured: where no character fits, the bare ellipsis is the answer.
  while (fails - fits > 1) {
    const std::size_t middle = (fits + fails) / 2;
    (measure.Width(shortened(middle), em) <= width ? fits : fails) = middle;
  }
  return shortened(fits);
}

// Repeats the choice PlaceTimeAxis makes, so it needs the same width and em to report the label
// drawn there.
double WidestTimeLabel(const TextMeasure& measure, Instant from, LongNanos span, double width,
                       double em) {
  double widest = 0;
  ChooseTimeStep(measure, from, span, width, em, &widest);
  return widest;
}

double LeastTimeAxisWidth(const TextMeasure& measure, Instant from, LongNanos span, double em) {
  // The coarsest step that still puts two labelled ticks in any window of this span.
  TimeStep step = TimeStepAtLeast(1);
  // A window two steps long holds two ticks wherever it starts: 600 s allows steps up to 300 s.
  for (TimeStep s = step; 2 * s.major <= span; s = CoarserTimeStep(s)) {
    step = s;
    // The coarsest step returns itself, which would keep the loop going forever.
    if (CoarserTimeStep(s).major == s.major) break;
  }
  const double label = WidestLabel(measure, from, span, step, CrossesMidnight(from, span), em);
  // Solves ChooseTimeStep's spacing test for the width: a 36-pixel label at an em of 10 with a
  // step of a fifth of the span needs 48 / 0.2 = 240 pixels.
  return (label + kLabelSpacing * em) / std::max(Share(step.major, span), 1e-9);
}

std::vector<AxisTick> PlaceTimeAxis(TextPlacer& placer, const Box& area, Instant from,
                                    LongNanos span, double em, bool labelled, int colour) {
  const TimeStep step = ChooseTimeStep(placer.measure(), from, span, area.width(), em, nullptr);
  const bool dates = CrossesMidnight(from, span);
  std::vector<AxisTick> ticks;
  const double baseline = area.bottom + (kMajorTick + kTickLabelGap + kAscent) * em;
  for (TimeTick& tick : TimeTicks(from, span, step, dates)) {
    const double x = area.left + Share(tick.offset, span) * area.width();
    // Recorded before the label is tried, so a tick keeps its mark when its label is refused.
    ticks.push_back({x, tick.major});
    if (!labelled || !tick.major) continue;
    placer.Place(std::move(tick.time), x, baseline, 0.5, em, colour);
    // One line height down, the date's box starts just where the time's ends, 0.25 em below the
    // first baseline; Overlaps lets boxes touch.
    placer.Place(std::move(tick.date), x, baseline + kLineHeight * em, 0.5, em, colour);
  }
  return ticks;
}

std::vector<AxisTick> PlaceValueAxis(TextPlacer& placer, const Box& area, double low, double high,
                                     double em, AxisSide side, int colour) {
  std::vector<AxisTick> ticks;
  // Written as a negation so that NaN limits also end here, before the divisions below.
  if (!(high > low) || area.height() <= 0) return ticks;
  // Labels two lines apart where that leaves two of them on the axis, else closer, down to
  // a little more than a line, so that each stands clear of the next.
  const double per_pixel = (high - low) / area.height();
  double step = ValueStepAtLeast(kComfortableValueGap * em * per_pixel);
  const double finest = ValueStepAtLeast(kLeastValueGap * em * per_pixel);
  std::vector<ValueTick> values = ValueTicks(low, high, step);
  while (values.size() < 2 && step > finest) {
    // Clamped to `finest`, so the loop ends there even if fewer than two values are found.
    step = std::max(finest, FinerValueStep(step));
    values = ValueTicks(low, high, step);
  }
  const double x = side == AxisSide::kLeft ? area.left - (kMajorTick + kTickLabelGap) * em
                                           : area.right + (kMajorTick + kTickLabelGap) * em;
  for (ValueTick& tick : values) {
    // Pixels run downwards, so values are taken off the bottom: 25 in 0 to 100, with the bottom at
    // 300 and a height of 200, lies at 250.
    const double y = area.bottom - (tick.value - low) / (high - low) * area.height();
    ticks.push_back({y, true});
    placer.Place(std::move(tick.label), x, y + kCentreToBaseline * em,
                 side == AxisSide::kLeft ? 1.0 : 0.0, em, colour);
  }
  return ticks;
}

}  // namespace varlo::cli
