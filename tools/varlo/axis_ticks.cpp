/*
 * Turns a wanted gap between ticks into a round step, and a window or value range with that step
 * into labelled ticks. Times are counted in whole nanoseconds since 1970 and take their step from
 * one table, ordered by major and built at first use; values are doubles, so their comparisons
 * carry small tolerances. The caller may coarsen or refine a step before asking for ticks. A range
 * that would need too many ticks gives an empty list, not an error.
 */
#include "axis_ticks.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace varlo::cli {
namespace {

constexpr LongNanos kSecond = kNanosPerSecond;
constexpr LongNanos kMinute = 60 * kSecond;
constexpr LongNanos kHour = 60 * kMinute;
constexpr LongNanos kDay = 24 * kHour;
// More ticks than this are no axis anyone reads; they are not made.
constexpr LongNanos kMostTicks = 4000;

// Finest first. Every step under a day divides a day, so that multiples since 1970 are
// multiples since each midnight too.
std::vector<TimeStep> MakeTimeSteps() {
  std::vector<TimeStep> steps;
  // 1, 2 and 5 times a power of ten, from a nanosecond to half a second.
  for (LongNanos power = 1; power < kSecond; power *= 10) {
    // A fifth of 1 ns is no whole number, so that step gets minor 0, which TimeTicks reads as no
    // minor ticks. Every other minor in the table divides its major, so stepping by minors also
    // lands on the majors.
    steps.push_back({power, power >= 10 ? power / 5 : 0});
    steps.push_back({2 * power, power >= 10 ? power / 2 : power});
    steps.push_back({5 * power, power});
  }
  const LongNanos clock[][2] = {
      {kSecond, kSecond / 5},      {2 * kSecond, kSecond / 2},  {5 * kSecond, kSecond},
      {10 * kSecond, 2 * kSecond}, {15 * kSecond, 5 * kSecond}, {30 * kSecond, 10 * kSecond},
      {kMinute, 10 * kSecond},     {2 * kMinute, 30 * kSecond}, {5 * kMinute, kMinute},
      {10 * kMinute, 2 * kMinute}, {15 * kMinute, 5 * kMinute}, {30 * kMinute, 5 * kMinute},
      {kHour, 10 * kMinute},       {2 * kHour, 30 * kMinute},   {3 * kHour, kHour},
      {6 * kHour, kHour},          {12 * kHour, 3 * kHour},
  };
  for (const auto& step : clock) steps.push_back({step[0], step[1]});
  // Whole days: 1, 2 and 5 times a power of ten, past any span a header can name.
  for (LongNanos power = kDay; power <= 1'000'000 * kDay; power *= 10) {
    steps.push_back({power, power == kDay ? 6 * kHour : power / 5});
    steps.push_back({2 * power, power});
    // The last step, 5,000,000 days or 4.32e20 ns, is beyond 64 bits, so LongNanos must be wider
    // than that.
    steps.push_back({5 * power, power});
  }
  return steps;
}

const std::vector<TimeStep>& TimeSteps() {
  static const std::vector<TimeStep> steps = MakeTimeSteps();
  return steps;
}

// Rounds down where C++ division rounds toward zero, so times before 1970 fall in the right second
// and day: -1 ns is in day -1, not day 0. den must be positive.
LongNanos FloorDiv(LongNanos num, LongNanos den) {
  const LongNanos q = num / den;
  return (num % den != 0 && num < 0) ? q - 1 : q;
}

LongNanos SinceEpoch(Instant t) {
  return LongNanos{t.seconds} * kSecond + t.nanoseconds;
}

Instant InstantOf(LongNanos since_epoch) {
  const LongNanos seconds = FloorDiv(since_epoch, kSecond);
  return {static_cast<std::int64_t>(seconds),
          static_cast<std::int64_t>(since_epoch - seconds * kSecond)};
}

// The decimals a label needs to tell ticks `step` apart: 0 for whole seconds.
int DecimalsOfStep(LongNanos step) {
  const LongNanos fraction = step % kSecond;
  return fraction == 0 ? 0 : DecimalsForPeriod(static_cast<Nanos>(fraction));
}

}  // namespace

TimeStep TimeStepAtLeast(LongNanos gap) {
  for (const TimeStep& step : TimeSteps()) {
    if (step.major >= gap) return step;
  }
  return TimeSteps().back();
}

TimeStep CoarserTimeStep(const TimeStep& step) {
  for (const TimeStep& s : TimeSteps()) {
    if (s.major > step.major) return s;
  }
  return step;
}

bool CrossesMidnight(Instant from, LongNanos span) {
  const LongNanos start = SinceEpoch(from);
  // The end counts: 23:00 plus one hour crosses, since a tick may stand on that midnight.
  return FloorDiv(start, kDay) != FloorDiv(start + span, kDay);
}

std::vector<TimeTick> TimeTicks(Instant from, LongNanos span, const TimeStep& step,
                                bool show_dates) {
  std::vector<TimeTick> ticks;
  if (step.major <= 0 || span < 0 || span / step.major > kMostTicks) return ticks;
  const LongNanos every =
      step.minor > 0 && span / step.minor <= kMostTicks ? step.minor : step.major;
  const LongNanos start = SinceEpoch(from), end = start + span;
  const int decimals = DecimalsOfStep(step.major);
  std::string last_date;
  // Negating around FloorDiv rounds up, to the first multiple at or after start: 7 with a step of
  // 5 gives -FloorDiv(-7, 5) * 5 = 10.
  for (LongNanos t = -FloorDiv(-start, every) * every; t <= end; t += every) {
    TimeTick tick{t - start, FloorDiv(t, step.major) * step.major == t, "", ""};
    if (tick.major) {
      // One formatter for every time the tool writes: "YYYY-MM-DDTHH:MM:SS.fffZ".
      const std::string iso = FormatIsoInstant(InstantOf(t), decimals);
      tick.time = iso.substr(11, iso.size() - 12);
      const std::string date = iso.substr(0, 10);
      if (show_dates && date != last_date) tick.date = date;
      last_date = date;
    }
    ticks.push_back(std::move(tick));
  }
  return ticks;
}

double ValueStepAtLeast(double gap) {
  if (!(gap > 0) || !std::isfinite(gap)) return 1;
  const double power = std::pow(10.0, std::floor(std::log10(gap)));
  for (const double mantissa : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    // A gap that lies a rounding error above a step still takes that step. For 0.3, power is 0.1;
    // 0.1, 0.2 and 0.25 fall short, so the answer is 0.5.
    if (mantissa * power >= gap * (1 - 1e-12)) return mantissa * power;
  }
  return 10 * power;
}

double FinerValueStep(double step) {
  if (!(step > 0) || !std::isfinite(step)) return 1;
  const double power = std::pow(10.0, std::floor(std::log10(step) + 1e-9));
  const double mantissa = step / power;
  // The limits lie just below 5, 2.5 and 2 because the division can leave mantissa slightly off. A
  // step of 0.25 has mantissa 2.5 and gives 0.2.
  if (mantissa > 4.9) return 2.5 * power;
  if (mantissa > 2.4) return 2 * power;
  if (mantissa > 1.9) return power;
  return 0.5 * power;
}

std::vector<ValueTick> ValueTicks(double low, double high, double step) {
  std::vector<ValueTick> ticks;
  if (!(step > 0) || !std::isfinite(low) || !std::isfinite(high) || high < low ||
      (high - low) / step > 1000) {
    return ticks;
  }
  const double exponent = std::floor(std::log10(step) + 1e-9);
  const double mantissa = step / std::pow(10.0, exponent);
  // A 2.5 step needs one more decimal than its power of ten: 0.25 has exponent -1, so 1 + 1 = 2
  // decimals.
  const bool quarter = std::fabs(mantissa - 2.5) < 1e-9;
  const int decimals = std::max(0, static_cast<int>(-exponent) + (quarter ? 1 : 0));
  const double largest = std::max(std::fabs(low), std::fabs(high));
  const bool exponent_form = decimals > 6 || largest >= 1e7;
  // Significant digits that still tell neighbouring ticks apart.
  const int digits = std::clamp(
      static_cast<int>(std::floor(std::log10(std::max(largest, step)) + 1e-9) - exponent) + 1 +
          (quarter ? 1 : 0),
      1, 9);
  // k counts whole steps, so rounding does not add up from tick to tick; the 1e-9 keeps an end
  // that is a multiple but for rounding.
  for (double k = std::ceil(low / step - 1e-9); k <= std::floor(high / step + 1e-9); ++k) {
    double value = k * step;
    if (value == 0) value = 0;  // never "-0"
    char text[48];
    if (exponent_form) {
      // A largest value of 1.5e7 at step 5e6 gives 7 - 6 + 1 = 2 digits, one of them after the
      // point: "1.5e+07".
      std::snprintf(text, sizeof text, "%.*e", digits - 1, value);
    } else {
      std::snprintf(text, sizeof text, "%.*f", decimals, value);
    }
    ticks.push_back({value, text});
  }
  return ticks;
}

}  // namespace varlo::cli
