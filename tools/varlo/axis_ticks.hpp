// Where the ticks of the pictures' axes fall and what their labels say: a UTC time axis whose
// labels always read HH:MM:SS (with the decimals the step needs, and the date under the
// first label and wherever the day changes, when the window crosses midnight), and value
// axes at steps of 1, 2, 2.5 or 5 times a power of ten.
#pragma once

#include <string>
#include <vector>

#include "lib/time_model.hpp"
#include "library_names.hpp"

namespace varlo::cli {

// A step of the time axis: labelled ticks every `major`, unlabelled ones every `minor`.
struct TimeStep {
  LongNanos major = 0;
  LongNanos minor = 0;
};

// The finest step whose labelled ticks lie at least `gap` apart; the coarsest there is when
// none does.
TimeStep TimeStepAtLeast(LongNanos gap);
// The next coarser step than `step`, or `step` itself when it is the coarsest.
TimeStep CoarserTimeStep(const TimeStep& step);

struct TimeTick {
  LongNanos offset = 0;  // after the window's start
  bool major = false;
  std::string time;  // "HH:MM:SS" and the step's decimals, on major ticks only
  std::string date;  // "YYYY-MM-DD" where the axis shows dates, on major ticks only
};

// Every tick of `step` in [from, from + span], on multiples of the step since 1970.
// `show_dates` puts the date under the first labelled tick and under each tick whose day
// differs from the one labelled before it.
std::vector<TimeTick> TimeTicks(Instant from, LongNanos span, const TimeStep& step,
                                bool show_dates);

// Whether [from, from + span] holds two days, so that the labels need their dates.
bool CrossesMidnight(Instant from, LongNanos span);

struct ValueTick {
  double value = 0;
  std::string label;
};

// The least step of 1, 2, 2.5 or 5 times a power of ten that is at least `gap` (> 0).
double ValueStepAtLeast(double gap);
// The next finer step of those: 5 before 10, 2.5 before 5, 2 before 2.5, 1 before 2.
double FinerValueStep(double step);
// The multiples of `step` in [low, high], labelled with the fewest decimals that tell them
// apart; past seven digits before the point, or where the step needs more than six
// decimals, in exponent form ("1.5e+07").
std::vector<ValueTick> ValueTicks(double low, double high, double step);

}  // namespace varlo::cli
