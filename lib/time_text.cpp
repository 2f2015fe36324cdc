#include "lib/time_text.hpp"

#include <cmath>
#include <cstdio>

#include "age/age_header.hpp"
#include "lib/iso_time.hpp"

namespace varlo::lib {
namespace {

Micros FloorDiv(Micros value, Micros divisor) {
  const Micros quotient = value / divisor;
  return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

}  // namespace

std::optional<Micros> SampleIntervalMicros(int interval_code) {
  const std::optional<double> milliseconds = age::IntervalTable(interval_code);
  if (!milliseconds) return std::nullopt;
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
  int decimals = 6;
  for (Micros unit = 10; decimals > 3 && interval > 0 && interval % unit == 0; unit *= 10) {
    --decimals;
  }
  return decimals;
}

std::string IsoTimeMicros(Micros time, int decimals) {
  const Micros seconds = FloorDiv(time, kMicrosPerSecond);
  std::string text = FormatIsoTime(seconds);
  if (decimals <= 0) return text;
  char fraction[16];
  std::snprintf(fraction, sizeof fraction, ".%06lld",
                static_cast<long long>(time - seconds * kMicrosPerSecond));
  text.insert(text.size() - 1, fraction, static_cast<std::size_t>(1 + std::min(decimals, 6)));
  return text;
}

std::string ClockDuration(Micros length) {
  const bool negative = length < 0;
  // Magnitudes up to 2^63 microseconds fit; the one value with no positive twin saturates.
  const auto magnitude =
      static_cast<std::uint64_t>(negative ? -(length + 1) : length) + (negative ? 1u : 0u);
  const std::uint64_t millis = (magnitude + 500) / 1000;
  char text[48];
  std::snprintf(text, sizeof text, "%s%llu:%02llu:%02llu.%03llu", negative ? "-" : "",
                static_cast<unsigned long long>(millis / 3'600'000),
                static_cast<unsigned long long>(millis / 60'000 % 60),
                static_cast<unsigned long long>(millis / 1000 % 60),
                static_cast<unsigned long long>(millis % 1000));
  return text;
}

std::optional<Micros> MicrosFromSeconds(double seconds) {
  const double micros = std::round(seconds * static_cast<double>(kMicrosPerSecond));
  if (!(std::fabs(micros) < 9.2e18)) return std::nullopt;
  return static_cast<Micros>(micros);
}

std::optional<Micros> ParseIsoTimeMicros(std::string_view text) {
  const bool zulu = !text.empty() && (text.back() == 'Z' || text.back() == 'z');
  if (zulu) text.remove_suffix(1);
  Micros fraction = 0;
  if (const std::size_t dot = text.find('.'); dot != std::string_view::npos) {
    const std::string_view digits = text.substr(dot + 1);
    if (digits.empty() || digits.size() > 6) return std::nullopt;
    Micros unit = kMicrosPerSecond;
    for (const char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      unit /= 10;
      fraction += (c - '0') * unit;
    }
    text = text.substr(0, dot);
  }
  const std::optional<CivilTime> civil = ParseIsoTime(text);
  if (!civil) return std::nullopt;
  return EpochSeconds(*civil) * kMicrosPerSecond + fraction;
}

}  // namespace varlo::lib
