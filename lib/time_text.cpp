/*
 * Turns interval codes and frame counts into 64-bit microsecond lengths and end times, and writes
 * them as text. Products and sums that overflow come back as nullopt, never as a wrapped number. A
 * moment's text joins its whole second, rounded down, to a fraction that is therefore never
 * negative.
 */
#include "lib/time_text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "age/age_header.hpp"
#include "lib/iso_time.hpp"

namespace varlo::lib {
namespace {

// Rounds down for a divisor above 0: -1 by 1000000 gives -1, where plain division gives 0.
Micros FloorDiv(Micros value, Micros divisor) {
  const Micros quotient = value / divisor;
  return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

}  // namespace

std::optional<Micros> SampleIntervalMicros(int interval_code) {
  const std::optional<double> milliseconds = age::IntervalTable(interval_code);
  if (!milliseconds) return std::nullopt;
  // Rounding, not truncating, absorbs binary error in the product, so that 0.128 ms becomes 128.
  return static_cast<Micros>(std::llround(*milliseconds * 1000.0));
}

std::optional<Micros> FramesLength(std::int64_t frames, Micros interval) {
  Micros length = 0;
  if (__builtin_mul_overflow(frames, interval, &length)) return std::nullopt;
  return length;
}

std::optional<Micros> EndTime(Micros start, std::int64_t frames, Micros interval) {
  const std::optional<Micros> length = FramesLength(frames, interval);
  Micros end = 0;
  if (!length || __builtin_add_overflow(start, *length, &end)) return std::nullopt;
  return end;
}

int DecimalsFor(Micros interval) {
  return std::max(3, DecimalsForPeriod(interval * (kNanosPerSecond / kMicrosPerSecond)));
}

std::string IsoTimeMicros(Micros time, int decimals) {
  const Micros seconds = FloorDiv(time, kMicrosPerSecond);
  std::string text = FormatIsoTime(seconds);
  if (decimals <= 0) return text;
  char fraction[16];
  std::snprintf(fraction, sizeof fraction, ".%06lld",
                static_cast<long long>(time - seconds * kMicrosPerSecond));
  // The fraction goes in before the final character and is cut, not rounded: .123987 at 3 decimals
  // gives .123.
  text.insert(text.size() - 1, fraction, static_cast<std::size_t>(1 + std::min(decimals, 6)));
  return text;
}

std::string ClockDuration(Micros length) {
  const bool negative = length < 0;
  // Magnitudes up to 2^63 microseconds fit; the one value with no positive twin saturates.
  const auto magnitude =
      static_cast<std::uint64_t>(negative ? -(length + 1) : length) + (negative ? 1u : 0u);
  // The sign is already off, so halves round away from zero: -1500 gives 2 ms.
  const std::uint64_t millis = (magnitude + 500) / 1000;
  char text[48];
  std::snprintf(text, sizeof text, "%s%llu:%02llu:%02llu.%03llu", negative ? "-" : "",
                static_cast<unsigned long long>(millis / 3'600'000),
                static_cast<unsigned long long>(millis / 60'000 % 60),
                static_cast<unsigned long long>(millis / 1000 % 60),
                static_cast<unsigned long long>(millis % 1000));
  return text;
}

}  // namespace varlo::lib
