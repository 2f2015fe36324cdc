// Start times as people write them: ISO 8601 in UTC, "2024-05-01T12:00:00Z", and moments
// with a fraction of a second, "2024-05-01T12:00:00.000128Z", for frames after the first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varlo::lib {

struct CivilTime {
  int year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// "YYYY-MM-DDTHH:MM:SS" with an optional trailing "Z" (the time is UTC either way); a blank
// may stand for the "T". Years 1900 to 9999; every field must be a real date and time.
std::optional<CivilTime> ParseIsoTime(std::string_view text);

// Seconds since 1970-01-01 00:00:00 UTC, of any sign.
std::int64_t EpochSeconds(const CivilTime& time);
// "YYYY-MM-DDTHH:MM:SSZ".
std::string FormatIsoTime(std::int64_t epoch_seconds);

inline constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

// A moment in UTC for any year: whole seconds since 1970 (of any sign) and the nanoseconds
// into that second, 0 to 999999999, so that a moment before 1970 still counts forward.
struct Instant {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;

  friend bool operator==(const Instant&, const Instant&) = default;
};

// The moment `nanoseconds` (of any sign) after `from`.
Instant AddNanoseconds(Instant from, std::int64_t nanoseconds);
// Nanoseconds from `from` to `to`, nullopt when the difference passes 64 bits.
std::optional<std::int64_t> NanosecondsBetween(Instant from, Instant to);
// Nanoseconds since 1970 in 64 bits: 1677-09-21 to 2262-04-11; nullopt outside.
std::optional<std::int64_t> EpochNanoseconds(Instant instant);

// "YYYY-MM-DDTHH:MM:SS.fffZ" with exactly `decimals` digits of the second (0 to 9; none and
// no point for 0), for any year.
std::string FormatIsoInstant(Instant instant, int decimals);
// The fewest decimals (at most 9) that show every multiple of the period exactly: 6 for
// 128000 ns (7812.5 Hz), 3 for 1000000 ns (1000 Hz).
int DecimalsForPeriod(std::int64_t period_nanoseconds);
// "YYYY-MM-DDTHH:MM:SS[.f...]" with an optional "Z", up to nine decimals; years 0000 to 9999.
std::optional<Instant> ParseIsoInstant(std::string_view text);

}  // namespace varlo::lib
