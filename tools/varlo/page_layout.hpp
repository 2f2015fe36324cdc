// Where the texts of a picture go, computed from the texts' own extents as the picture's font
// draws them: every text is placed by its box, and one that would leave the page or touch
// another text or a panel's area is not drawn at all, so that no text ever covers another,
// covers a trace or is cut at an edge. Pixels from the page's top left corner throughout.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "axis_ticks.hpp"
#include "lib/time_model.hpp"
#include "library_names.hpp"

namespace varlo::cli {

struct Box {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;

  double width() const { return right - left; }
  double height() const { return bottom - top; }
  // Whether the two share any area; boxes that only touch do not, nor do boxes that meet
  // by no more than the rounding of their sums.
  bool Overlaps(const Box& other) const {
    constexpr double kRounding = 1e-6;
    return left < other.right - kRounding && other.left < right - kRounding &&
           top < other.bottom - kRounding && other.top < bottom - kRounding;
  }
  bool Within(const Box& outer) const {
    return left >= outer.left && right <= outer.right && top >= outer.top && bottom <= outer.bottom;
  }
};

// The widths of texts as the picture's font draws them.
class TextMeasure {
 public:
  virtual ~TextMeasure() = default;
  // The text's advance in pixels at `em` pixels to the em.
  virtual double Width(std::string_view text, double em) const = 0;
};

// How far a line of text reaches above and below its baseline, in ems: accented capitals
// above, descenders below.
inline constexpr double kAscent = 0.95;
inline constexpr double kDescent = 0.25;
inline constexpr double kLineHeight = kAscent + kDescent;
// From a point the text is centred on to its baseline: half the height of a digit.
inline constexpr double kCentreToBaseline = 0.36;

// One text as it is drawn: its left (justify 0), middle (0.5) or right (1) at x, its baseline
// at `baseline`.
struct PlacedText {
  std::string text;
  double x = 0;
  double baseline = 0;
  double justify = 0;
  double em = 0;
  int colour = 0;
  Box box;  // every glyph lies inside
};

Box TextBox(double x, double baseline, double justify, double width, double em);

// Collects the page's texts, refusing each one that would leave the page or overlap a text
// placed before it or an obstacle (a panel's area, a colour bar).
class TextPlacer {
 public:
  TextPlacer(const TextMeasure& measure, int width, int height);

  void AddObstacle(const Box& box) { obstacles_.push_back(box); }
  double Width(std::string_view text, double em) const { return measure_.Width(text, em); }
  const TextMeasure& measure() const { return measure_; }
  // The box the text would take.
  Box BoxOf(std::string_view text, double x, double baseline, double justify, double em) const;
  bool Fits(const Box& box) const;
  // Places the text when it fits; answers whether it did.
  bool Place(std::string text, double x, double baseline, double justify, double em, int colour);
  // The first of `forms` (the fullest first) that fits.
  bool PlaceFirst(std::initializer_list<std::string> forms, double x, double baseline,
                  double justify, double em, int colour);

  const std::vector<PlacedText>& texts() const { return texts_; }
  std::vector<PlacedText> TakeTexts() { return std::move(texts_); }
  const Box& page() const { return page_; }

 private:
  const TextMeasure& measure_;
  Box page_;
  std::vector<Box> obstacles_;
  std::vector<PlacedText> texts_;
};

// `text` shortened in its middle with "…" to at most `width` pixels; whole characters of
// UTF-8 are kept or dropped.
std::string ElidedToWidth(const std::string& text, double width, double em,
                          const TextMeasure& measure);

// A tick mark along an axis: its place in pixels along the axis's direction.
struct AxisTick {
  double at = 0;
  bool major = true;
};

// Sizes of the axes, in ems.
inline constexpr double kMajorTick = 0.35;
inline constexpr double kMinorTick = 0.2;
inline constexpr double kTickLabelGap = 0.25;  // from a tick's end to its label
inline constexpr double kLabelSpacing = 1.2;   // between neighbouring time labels

// The time axis under `area` (the window [from, from + span] across its width): the finest
// step whose labels keep apart, the labels placed when `labelled`. Answers the ticks' x.
std::vector<AxisTick> PlaceTimeAxis(TextPlacer& placer, const Box& area, Instant from,
                                    LongNanos span, double em, bool labelled, int colour);
// The widest label the time axis of this window takes, in pixels, and whether it writes
// dates under its times.
double WidestTimeLabel(const TextMeasure& measure, Instant from, LongNanos span, double width,
                       double em);
// The least width of an area that still holds two labelled ticks of this window's axis.
double LeastTimeAxisWidth(const TextMeasure& measure, Instant from, LongNanos span, double em);

enum class AxisSide { kLeft, kRight };

// A value axis beside `area`, `low` at its bottom and `high` at its top: ticks at least
// about two lines apart, labelled on `side`. Answers the ticks' y.
std::vector<AxisTick> PlaceValueAxis(TextPlacer& placer, const Box& area, double low, double high,
                                     double em, AxisSide side, int colour);

}  // namespace varlo::cli
